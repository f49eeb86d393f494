# Whole set-up on a fresh Debian 12 machine: `make run` and `make test`.
JOBS  ?= $(shell nproc)
BUILD ?= build
ifeq ($(SAN),1)
  BUILD := build-asan
  CMAKE_FLAGS += -DVOK_SANITIZE=address
else ifeq ($(SAN),thread)
  BUILD := build-tsan
  CMAKE_FLAGS += -DVOK_SANITIZE=thread
endif

.PHONY: setup configure build run test bench fuzz clean

setup:
	@bash scripts/setup.sh

configure: setup
	@[ -f $(BUILD)/build.ninja ] || cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@./$(BUILD)/cmd/vok/vok $(ARGS)

test: build
	@cd $(BUILD) && ctest -j$(JOBS) --output-on-failure

bench: build
	@for b in $(BUILD)/bench/*_bench; do [ -x "$$b" ] && "$$b" || exit 1; done

fuzz:
	@bash scripts/setup.sh fuzz
	@[ -f build-fuzz/build.ninja ] || CC=clang-16 CXX=clang++-16 cmake -S . -B build-fuzz -G Ninja -DVOK_FUZZ=ON
	@cmake --build build-fuzz -j $(JOBS)

clean:
	rm -rf build build-asan build-tsan build-fuzz
