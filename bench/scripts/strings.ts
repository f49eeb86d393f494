// String building by concatenation. expect: 668890
function build(n) {
  let s = ''
  for (let i = 0; i < n; i++) {
    s = s + i + ','
  }
  return s.length
}

function words(n) {
  let total = 0
  for (let k = 0; k < n; k++) {
    let w = ''
    for (let j = 0; j < 20; j++) {
      w = w + 'ab'
    }
    total = total + w.length
  }
  return total
}

console.log(build(100000) + words(2000))
