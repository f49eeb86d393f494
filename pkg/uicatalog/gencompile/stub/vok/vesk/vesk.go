// Package vesk stands in for the script VM the device engine embeds: just
// the names the generated natives use.
package vesk

type Type int

const (
	Undefined Type = iota
	Null
	Object
)

type Value struct{ t Type }

func (v Value) Type() Type { return v.t }

type VM struct{}

type Promise struct{}

type NativeMethod struct {
	Fn func(args []Value, vm *VM) (Value, error)
}

type NativeFunction struct {
	Name      string
	Arguments int
	Function  func(this Value, args []Value, vm *VM) (Value, error)
}

var NullValue = Value{t: Null}

func NewObject(o any) Value      { return Value{t: Object} }
func NewBool(b bool) Value       { return Value{t: Object} }
func NewFloat(f float64) Value   { return Value{t: Object} }
func NewString(s string) Value   { return Value{t: Object} }
func NewArray(n int) Value       { return Value{t: Object} }
func NewPromise(vm *VM) *Promise { return &Promise{} }
