// Method calls on class instances. expect: 4999950000
class Counter {
  constructor() {
    this.total = 0
  }
  add(k) {
    this.total = this.total + k
    return this
  }
  value() {
    return this.total
  }
}

function count(n) {
  const c = new Counter()
  for (let i = 0; i < n; i++) {
    c.add(i)
  }
  return c.value()
}

console.log(count(100000))
