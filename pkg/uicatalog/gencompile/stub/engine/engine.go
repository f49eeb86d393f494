// The hand-written side of the engine package that the generated texts
// lean on, reduced to what makes them compile and to checks that each
// generated type implements the interface it stands for.
package engine

import (
	"errors"

	"vok/vesk"
)

type Handle struct{ id int64 }

type Callback struct{ id int64 }

type Engine struct {
	views    Views
	platform Platform
	objects  objects
}

func (e *Engine) calling(owner, method string, args []vesk.Value) error { return nil }

func (e *Engine) words(s string) string { return s }

type node struct {
	e     *Engine
	name  string
	self  any
	items map[string]string
	loads map[string]string
	keeps map[string]string
	h     Handle
}

func newNode(e *Engine, name string, events ...string) node {
	return node{e: e, name: name, items: map[string]string{}, loads: map[string]string{}, keeps: map[string]string{}}
}

func (n *node) handle() *Handle                              { return &n.h }
func (n *node) start(name string, v vesk.Value)              {}
func (n *node) get(name string) (vesk.Value, error)          { return vesk.NullValue, nil }
func (n *node) setHandler(name string, v vesk.Value) error   { return nil }
func (n *node) keep(name string, v vesk.Value) error         { return nil }
func (n *node) loading(name string, v vesk.Value) vesk.Value { return v }
func (n *node) callback(v vesk.Value, label string) (*Callback, error) {
	return &Callback{}, nil
}
func (n *node) answer(p *vesk.Promise, label string, status bool) *Callback { return &Callback{} }
func (n *node) fromJSON(text string, label string) (vesk.Value, error)      { return vesk.NullValue, nil }
func (n *node) kidsMethod(name string, view View) vesk.NativeMethod         { return vesk.NativeMethod{} }

func engineOf(vm *vesk.VM) (*Engine, error) { return nil, errors.New("no engine") }

func initialize(o any, n *node, view View, args []vesk.Value, vm *vesk.VM) error { return nil }

type fieldFill struct {
	name string
	zero any
	of   string
}

func toStructJSON(v vesk.Value, name string, label string) (string, error) { return "", nil }
func toJSON(v vesk.Value, label string) (string, error)                    { return "", nil }
func toView[T View](v vesk.Value, label string, optional bool) (T, error) {
	var zero T
	return zero, nil
}
func toEnum(v vesk.Value, label string, optional bool, values ...string) (string, error) {
	return "", nil
}
func toEnumAlpha(v vesk.Value, label string, optional bool, values ...string) (string, error) {
	return "", nil
}
func toBool(v vesk.Value, label string) (bool, error)      { return false, nil }
func toNumber(v vesk.Value, label string) (float64, error) { return 0, nil }
func toString(v vesk.Value, label string) (string, error)  { return "", nil }

// The tests' recorder and fake platform.
type fakeView struct{ name string }

func (f *fakeView) set(name string, v any)          {}
func (f *fakeView) called(name string, args ...any) {}
func (f *fakeView) answer(name string) string       { return "" }
func (f *fakeView) add(child View)                  {}
func (f *fakeView) remove(child View)               {}
func (f *fakeView) clear()                          {}

type fakeUI struct{}

func (s *fakeUI) make(name string, h *Handle) *fakeView { return &fakeView{name: name} }

type fakePlatform struct {
	hosts fakeHosts
}

func (p *fakePlatform) set(name string, v any) {}
func (p *fakePlatform) unexpected(name string) {}

// What the generated texts must fit.
type hostObject interface {
	GetMethod(name string) vesk.NativeMethod
	GetField(name string, vm *vesk.VM) (vesk.Value, error)
	SetField(name string, v vesk.Value, vm *vesk.VM) error
}

var (
	_ Views    = fakeViews{}
	_ Platform = &fakePlatform{}
	_          = natives
	_          = structFills
	_          = catalogPieces
	_          = newFakeHosts
	_          = (*fakeUI).views
	_          = (*Engine).makeObjects
	_          = CatalogVersion
)

// A widget and a binding of the carried catalog as host objects.
var (
	_ hostObject = (*uiScreen)(nil)
	_ hostObject = (*uiApp)(nil)
)
