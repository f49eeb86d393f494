// The helper namespaces used together, as a module test would use them.
// Runs with `vok helpers.ts` once the runner registers the library.

function testAssert() {
    Assert.equal([1, 2, 3], [1, 2, 3.0])
    Assert.notEqual({ a: 1 }, { a: 1 })
    Assert.contains("needle", "haystack with a needle")
    Assert.isTrue(Assert.int("0x10", "hex") == 16)
    Assert.exception("values are different", () => Assert.equal("a", "b"))
    let caught = ""
    try {
        Assert.isNotNull(undefined)
    } catch (e) {
        caught = e.message
    }
    Assert.equal(caught, "undefined is null")
}

function testPaths() {
    Assert.equal(Filepath.join("reports", "2024", "summary.pdf"), "reports/2024/summary.pdf")
    Assert.equal(Filepath.joinAbs("ignored", "/data", "x.csv"), "/data/x.csv")
    Assert.equal(Filepath.replaceExt(Filepath.clean("/a/./b/../c.txt"), ".md"), "/a/c.md")
    Assert.equal(Filepath.baseWithoutExt("/a/b/archive.tar.gz"), "archive.tar")
    Assert.equal(Filepath.dir("/a/b/c"), "/a/b")
}

function testStreams() {
    const src = IO.newBuffer()
    src.write("first\nsecond\n")
    const dst = IO.newBuffer()
    Assert.equal(IO.copy(dst, src), 13)
    const sc = Bufio.newScanner(dst)
    const lines = []
    while (sc.scan()) {
        lines.push(sc.text())
    }
    Assert.equal(lines.join("|"), "first|second")

    const out = IO.newBuffer()
    const w = Bufio.newWriter(out)
    w.writeString("buffered")
    Assert.equal(out.length, 0)
    w.flush()
    Assert.equal(out.string(), "buffered")
}

function testBatchAndCache() {
    const n = Batch.size(100)
    Assert.isTrue(n == 100 || n == 3)
    const c = Caching.newCache(60000)
    c.save("k", "v")
    Assert.equal(c.get("k"), "v")
    c.delete("k")
    Assert.isNull(c.get("k"))
}

function main() {
    testAssert()
    testPaths()
    testStreams()
    testBatchAndCache()
    return "ok"
}
