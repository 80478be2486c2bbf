# The two commands a newcomer needs: `make run` and `make test`.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: run test build-release build-debug clean

run: build-release
	./build/release/nodepart

test: build-debug
	ctest --preset debug -j $(JOBS)

build-release:
	cmake --preset release
	cmake --build --preset release -j $(JOBS)

build-debug:
	cmake --preset debug
	cmake --build --preset debug -j $(JOBS)

clean:
	rm -rf build
