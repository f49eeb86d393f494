// Closures made and called in loops. expect: 12500012999500
function adder(k) {
  return (x) => x + k
}

function run(n) {
  let s = 0
  const add3 = adder(3)
  for (let i = 0; i < n; i++) {
    s = add3(s) + i
  }
  let t = 0
  for (let i = 0; i < 1000; i++) {
    const f = adder(i)
    t = f(t)
  }
  return s + t
}

console.log(run(5000000))
