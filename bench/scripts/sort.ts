// Array sort with a comparator. expect: 218316887034991
function numbers(n) {
  const a = []
  let x = 12345
  for (let i = 0; i < n; i++) {
    x = (x * 75 + 74) % 65537
    a.push(x)
  }
  return a
}

function checksum(n) {
  const a = numbers(n)
  a.sort((p, q) => p - q)
  let s = 0
  for (let i = 0; i < a.length; i++) {
    s = s + a[i] * i
  }
  return s
}

console.log(checksum(100000))
