// Map writes and lookups with int keys. expect: 99999000000
function run(n) {
  const m = new Map()
  for (let i = 0; i < n; i++) {
    m.set(i, i * 2)
  }
  let s = 0
  for (let r = 0; r < 10; r++) {
    for (let i = 0; i < n; i++) {
      s = s + m.get(i)
    }
  }
  return s
}

console.log(run(100000))
