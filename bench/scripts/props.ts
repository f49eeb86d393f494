// Property reads and writes on objects of one shape. expect: 149850000
function points(n) {
  const ps = []
  for (let i = 0; i < n; i++) {
    ps.push({ x: i, y: 2 * i, z: 0 })
  }
  return ps
}

function run(n, rounds) {
  const ps = points(n)
  for (let r = 0; r < rounds; r++) {
    for (let i = 0; i < ps.length; i++) {
      const p = ps[i]
      p.z = p.z + p.x + p.y
    }
  }
  let s = 0
  for (let i = 0; i < ps.length; i++) {
    s = s + ps[i].z
  }
  return s
}

console.log(run(1000, 100))
