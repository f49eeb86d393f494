// Float arithmetic; the checksum counts comparisons, so it is an integer in
// every interpreter. expect: 1147
function walk(n) {
  let x = 0.5
  let y = 1.25
  let above = 0
  for (let i = 0; i < n; i++) {
    x = x * 1.0001 + 0.25 / (i + 1)
    y = y * 0.9999 + x / 1000
    if (x > y) {
      above = above + 1
    }
    if (x > 1000) {
      x = x / 3
    }
  }
  return above
}

function newton(n) {
  let count = 0
  for (let k = 1; k <= n; k++) {
    let r = k
    for (let j = 0; j < 8; j++) {
      r = (r + k / r) / 2
    }
    if (r * r - k < 0.000001 && k - r * r < 0.000001) {
      count = count + 1
    }
  }
  return count
}

console.log(walk(1000000) + newton(100000))
