// SPDX-License-Identifier: MIT

// nodeset EXPRESSION: the folded set, its count and its names, through libnodepart.so with cgo.
// Build: go build (with nodepart-c installed where pkg-config finds it).
package main

/*
#cgo pkg-config: nodepart-c
#include <stdlib.h>
#include <nodepart.h>
*/
import "C"

import (
	"errors"
	"fmt"
	"os"
	"unsafe"
)

// NodeSet owns a nodepart_nodeset; Free releases it.
type NodeSet struct{ handle *C.nodepart_nodeset }

// failure turns a status and its message into an error, freeing the message.
func failure(status C.nodepart_status, message *C.char) error {
	text := C.GoString(C.nodepart_status_name(status))
	if message != nil {
		text += ": " + C.GoString(message)
		C.nodepart_message_free(message)
	}
	return errors.New(text)
}

// Parse reads an expression without groups.
func Parse(expression string) (*NodeSet, error) {
	text := C.CString(expression)
	defer C.free(unsafe.Pointer(text))
	var set NodeSet
	var message *C.char
	if status := C.nodepart_nodeset_parse(text, nil, &set.handle, nil, &message); status != C.NODEPART_OK {
		return nil, failure(status, message)
	}
	return &set, nil
}

// Free releases the set.
func (s *NodeSet) Free() { C.nodepart_nodeset_free(s.handle) }

// text calls `write` with a buffer, once more with a larger one when it is too short.
func text(write func(*C.char, C.size_t, *C.size_t, **C.char) C.nodepart_status) (string, error) {
	buffer := make([]byte, 64)
	for {
		var needed C.size_t
		var message *C.char
		status := write((*C.char)(unsafe.Pointer(&buffer[0])), C.size_t(len(buffer)), &needed, &message)
		switch status {
		case C.NODEPART_OK:
			return string(buffer[:needed]), nil
		case C.NODEPART_ERR_BUFFER_TOO_SMALL:
			C.nodepart_message_free(message)
			buffer = make([]byte, needed+1)
		default:
			return "", failure(status, message)
		}
	}
}

// Fold gives the folded text.
func (s *NodeSet) Fold() (string, error) {
	return text(func(b *C.char, n C.size_t, needed *C.size_t, m **C.char) C.nodepart_status {
		return C.nodepart_nodeset_fold(s.handle, b, n, needed, m)
	})
}

// Count gives the number of names.
func (s *NodeSet) Count() (uint64, error) {
	var count C.uint64_t
	var message *C.char
	if status := C.nodepart_nodeset_count(s.handle, &count, &message); status != C.NODEPART_OK {
		return 0, failure(status, message)
	}
	return uint64(count), nil
}

// NameAt gives the name at index, in nodeset -e's order.
func (s *NodeSet) NameAt(index uint64) (string, error) {
	return text(func(b *C.char, n C.size_t, needed *C.size_t, m **C.char) C.nodepart_status {
		return C.nodepart_nodeset_name_at(s.handle, C.uint64_t(index), b, n, needed, m)
	})
}

func run(expression string) error {
	set, err := Parse(expression)
	if err != nil {
		return err
	}
	defer set.Free()
	folded, err := set.Fold()
	if err != nil {
		return err
	}
	count, err := set.Count()
	if err != nil {
		return err
	}
	fmt.Printf("%s\n%d\n", folded, count)
	for i := uint64(0); i < count; i++ {
		name, err := set.NameAt(i)
		if err != nil {
			return err
		}
		if i > 0 {
			fmt.Print(" ")
		}
		fmt.Print(name)
	}
	fmt.Println()
	return nil
}

func main() {
	if len(os.Args) != 2 {
		fmt.Fprintln(os.Stderr, "usage: nodeset EXPRESSION")
		os.Exit(2)
	}
	if err := run(os.Args[1]); err != nil {
		fmt.Fprintln(os.Stderr, err)
		os.Exit(1)
	}
}
