// The IO table (reading to the end, buffers, copying, file systems derived
// from a FileSystem object), and the one-purpose Bufio, Batch and Caching
// tables over the objects of bufio.h and cache_objects.h.
#include <chrono>
#include <string>

#include "vesk/lib/background.h"
#include "vesk/lib/bufio.h"
#include "vesk/lib/cache_objects.h"
#include "vesk/lib/filesystem.h"
#include "vesk/lib/stream.h"
#include "vesk/lib/tables.h"
#include "vesk/std/duration.h"
#include "vesk/std/validate.h"
#include "vesk/vfs/readonly.h"
#include "vesk/vfs/restricted.h"
#include "vesk/vfs/rooted.h"
#include "vesk/vfs/virtual.h"
#include "vesk/vm/vm.h"

namespace vesk::lib {
namespace {

using stdlib::ValidateArgs;

Result<Value> readAllFn(const Value&, std::span<Value> args, vm::VM& vm) {
  VOK_CHECK(ValidateArgs(args, {Type::Object}));
  HostReader* r = AsReader(args[0]);
  if (!r) return std::unexpected(errorx::Errorf("expected a io.Reader, got %v", args[0].String()));
  return Value::Bytes(VOK_TRY(ReadAll(*r, vm)));
}

Result<Value> newBufferFn(const Value&, std::span<Value>, vm::VM&) { return NewBufferValue(); }

Result<Value> copyFn(const Value&, std::span<Value> args, vm::VM& vm) {
  VOK_CHECK(ValidateArgs(args, {Type::Object, Type::Object}));
  HostWriter* dst = AsWriter(args[0]);
  HostReader* src = AsReader(args[1]);
  if (!dst || !src) return std::unexpected(errorx::New("invalid value type"));
  return Value::Int(VOK_TRY(Copy(*dst, *src, vm)));
}

Result<vfs::FSPtr> baseFS(const Value& v) {
  vfs::FSPtr fs = FileSystemOf(v);
  if (!fs) return std::unexpected(errorx::Errorf("invalid filesystem argument, got %v", v.String()));
  return fs;
}

Result<Value> newRootedFSFn(const Value&, std::span<Value> args, vm::VM&) {
  VOK_CHECK(ValidateArgs(args, {Type::String, Type::Object}));
  vfs::FSPtr inner = VOK_TRY(baseFS(args[1]));
  std::string root = args[0].type() == Type::Bytes ? args[0].ToBytes() : args[0].ToString();
  return NewFileSystemValue(VOK_TRY(vfs::NewRootedFS(root, std::move(inner))));
}

// A restricted layer starts with empty lists and so admits nothing until
// a trusted script allows a path.
Result<Value> newRestrictedFSFn(const Value&, std::span<Value> args, vm::VM&) {
  VOK_CHECK(stdlib::ValidateOptionalArgs(args, {Type::Object}));
  vfs::FSPtr inner = VOK_TRY(baseFS(args[0]));
  return NewFileSystemValue(vfs::NewRestrictedFS(std::move(inner)));
}

// The tree's memory is counted by the VM's memory walk through the
// FileSystem object (its WalkMemory).
Result<Value> newVirtualFSFn(const Value&, std::span<Value>, vm::VM&) { return NewFileSystemValue(vfs::NewVirtualFS()); }

Result<Value> newReadOnlyFSFn(const Value&, std::span<Value> args, vm::VM&) {
  VOK_CHECK(stdlib::ValidateOptionalArgs(args, {Type::Object}));
  vfs::FSPtr inner = VOK_TRY(baseFS(args[0]));
  return NewFileSystemValue(vfs::NewReadOnlyFS(std::move(inner)));
}

Result<Value> newScannerFn(const Value&, std::span<Value> args, vm::VM&) {
  VOK_CHECK(ValidateArgs(args, {Type::Object}));
  return NewScannerValue(args[0]);
}

Result<Value> newReaderFn(const Value&, std::span<Value> args, vm::VM&) {
  VOK_CHECK(ValidateArgs(args, {Type::Object}));
  return NewBufReaderValue(args[0]);
}

Result<Value> newWriterFn(const Value&, std::span<Value> args, vm::VM&) {
  VOK_CHECK(ValidateArgs(args, {Type::Object}));
  return NewBufWriterValue(args[0]);
}

Result<Value> batchSizeFn(const Value&, std::span<Value> args, vm::VM&) {
  VOK_CHECK(ValidateArgs(args, {Type::Int}));
  return Value::Int(VOK_TRY(BatchSize(args[0].ToInt())));
}

Result<Value> newCacheFn(const Value&, std::span<Value> args, vm::VM&) {
  if (args.size() > 1) {
    return std::unexpected(errorx::Errorf("expected 0 or 1 arguments, got %d", static_cast<int64_t>(args.size())));
  }
  cache::Duration ttl = std::chrono::seconds(60);
  if (args.size() == 1) {
    const Value& a = args[0];
    if (a.type() == Type::Int) {
      ttl = cache::Duration(VOK_TRY(stdlib::ToDuration(a)));
    } else if (a.type() == Type::Object) {
      const stdlib::DurationObj* d = stdlib::DurationOf(a);
      if (!d) return std::unexpected(errorx::Errorf("expected duration, got %s", a.TypeName()));
      ttl = cache::Duration(d->Nanos);
    } else {
      ttl = cache::Duration(0);
    }
  }
  return NewCacheValue(ttl);
}

constexpr std::string_view kIOTypeDefs = R"(declare namespace IO {
    interface Reader {
        read(b: byte[]): number
    }
    interface Writer {
        write(v: string | byte[] | number | Reader): number
    }
    interface Closer {
        close(): void
    }
    interface ReaderWriter extends Reader, Writer {}
    interface ReaderCloser extends Reader, Closer {}
    interface WriterCloser extends Writer, Closer {}
    interface Buffer extends Reader, Writer {
        length: number
        cap: number
        writeLine(v: any): void
        toBytes(): byte[]
        string(): string
    }
    interface File extends Reader, Writer, Closer {
        writeAt(v: string | byte[], offset: number): number
        seek(offset: number, whence: number): number
        stat(): FileInfo
    }
    interface FileInfo {
        name: string
        size: number
        isDir: boolean
        modTime: Time.DateTime
    }
    interface FileSystem {
        abs(path: string): string
        open(path: string): File
        openIfExists(path: string): File
        openForWrite(path: string): File
        openForAppend(path: string): File
        chdir(dir: string): void
        getWd(): string
        exists(path: string): boolean
        rename(source: string, dest: string): void
        removeAll(path: string): void
        readAll(path: string): byte[]
        readAllIfExists(path: string): byte[]
        readString(path: string): string
        readStringIfExists(path: string): string
        write(path: string, data: string | byte[]): void
        append(path: string, data: string | byte[]): void
        mkdir(path: string): void
        stat(path: string): FileInfo
        readDir(path: string): FileInfo[]
        readNames(path: string, recursive?: boolean): string[]
        addToAllowed(path: string): void
        addToForbidden(path: string): void
    }
    /** Reads r to its end. */
    export function readAll(r: Reader): byte[]
    /** A new empty buffer. */
    export function newBuffer(): Buffer
    /** Copies src to dst until src ends; the number of bytes copied. */
    export function copy(dst: Writer, src: Reader): number
    /** A file system confined under root of baseFS. */
    export function newRootedFS(root: string, baseFS: FileSystem): FileSystem
    /** A file system limited to the paths allowed later (none at first). */
    export function newRestrictedFS(baseFS: FileSystem): FileSystem
    /** A new empty in-memory file system. */
    export function newVirtualFS(): FileSystem
    /** A file system that refuses every write to baseFS. */
    export function newReadOnlyFS(baseFS: FileSystem): FileSystem
}
)";

constexpr std::string_view kBufioTypeDefs = R"(declare namespace Bufio {
    export function newScanner(r: IO.Reader): Scanner
    export function newReader(r: IO.Reader): Reader
    export function newWriter(w: IO.Writer): Writer
    interface Writer {
        write(data: byte[]): number
        writeString(s: string): number
        writeByte(b: byte): void
        writeRune(s: string): number
        flush(): void
    }
    interface Scanner {
        scan(): boolean
        text(): string
    }
    interface Reader {
        readString(delim: byte): string
        readBytes(delim: byte): byte[]
        readByte(): byte
        readRune(): number
    }
}
)";

constexpr std::string_view kBatchTypeDefs = R"(declare namespace Batch {
    /**
     * How many rows a job takes at a time: n on a server, at most a handful
     * in a test process (SetTestBatchSize), so tests cross batch boundaries
     * with few rows. A test that needs more than one batch asks for
     * Batch.size(n) + 1 rows.
     */
    export function size(n: number): number
}
)";

constexpr std::string_view kCachingTypeDefs = R"(declare namespace Caching {
    /** A private cache whose entries expire after d (60 seconds by default). */
    export function newCache(d?: Time.Duration | number): Cache
    interface Cache {
        get(key: string): any
        getWithExpiration(key: string): { value: any, expiration: Time.DateTime }
        save(key: string, v: any, d?: Time.Duration | number): void
        delete(key: string): void
        keys(): string[]
        values(): any[]
        items(): { key: string, value: any, expiration: Time.DateTime }[]
        clear(): void
    }
}
)";

NativeFunction needsFS(NativeFunction row) {
  row.Permissions = {"fs"};
  return row;
}

}  // namespace

LibTable IOTable() {
  return LibTable{{
                      NativeRow("IO.readAll", readAllFn, 1),
                      NativeRow("IO.newBuffer", newBufferFn, -1),
                      NativeRow("IO.copy", copyFn, -1),
                      needsFS(NativeRow("IO.newRootedFS", newRootedFSFn, 2)),
                      needsFS(NativeRow("IO.newRestrictedFS", newRestrictedFSFn, 1)),
                      NativeRow("IO.newVirtualFS", newVirtualFSFn, 0),
                      needsFS(NativeRow("IO.newReadOnlyFS", newReadOnlyFSFn, 1)),
                  },
                  kIOTypeDefs};
}

LibTable BufioTable() {
  return LibTable{{
                      NativeRow("Bufio.newScanner", newScannerFn, 1),
                      NativeRow("Bufio.newReader", newReaderFn, 1),
                      NativeRow("Bufio.newWriter", newWriterFn, 1),
                  },
                  kBufioTypeDefs};
}

LibTable BatchTable() { return LibTable{{NativeRow("Batch.size", batchSizeFn, 1)}, kBatchTypeDefs}; }

LibTable CachingTable() { return LibTable{{NativeRow("Caching.newCache", newCacheFn, -1)}, kCachingTypeDefs}; }

}  // namespace vesk::lib
