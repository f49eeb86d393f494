// Counted loops with integer sums. expect: 50000008499775
function sum(n) {
  let s = 0
  for (let i = 0; i < n; i++) {
    s = s + i
  }
  return s
}

function nested(n) {
  let s = 0
  for (let i = 0; i < n; i++) {
    for (let j = 0; j < 10; j++) {
      s = s + (i % 7) * j
    }
  }
  return s
}

function checksum() {
  return sum(10000000) + nested(100000)
}

console.log(checksum())
