// JSON round trips of nested values. expect: 1000
function roundTrip(n) {
  let ok = 0
  for (let i = 0; i < n; i++) {
    const v = { id: i, name: 'item' + i, tags: ['a', 'b', i], nested: { flag: i % 2 == 0, n: i * 3 } }
    const back = JSON.parse(JSON.stringify(v))
    if (back.id == i && back.nested.n == i * 3 && back.tags.length == 3) {
      ok = ok + 1
    }
  }
  return ok
}

console.log(roundTrip(1000))
