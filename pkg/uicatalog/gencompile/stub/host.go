// The hand-written side of the host bridge that the generated bridge calls.
package main

import "native/engine"

type views struct{}

type platform struct{}

var (
	_ engine.Views    = views{}
	_ engine.Platform = platform{}
)

func callHost(target int64, method string, args []any) string { return "" }

func keepHandle(h *engine.Handle) int64 { return 1 }

func keepCallback(c *engine.Callback) int64 { return 1 }

func objectOf(v engine.View) int64 {
	if o, ok := v.(interface{ objectID() int64 }); ok {
		return o.objectID()
	}
	return 0
}

var last int64

func newID() int64 {
	last++
	return last
}

func track(o any, id int64, handle int64) {}

func main() {}
