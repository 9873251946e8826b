# The commands a newcomer types. Each installs what is missing, then builds.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
DEMO_DIR ?= $(CURDIR)/demo-exchange

.PHONY: deps build test demo sanitize format format-check clean deps-windows build-windows test-windows

deps:
	@scripts/install-deps.sh

build: deps
	cmake --preset default
	cmake --build --preset default -j $(JOBS)

test: build
	ctest --preset default -j $(JOBS)

demo: build
	build/default/bin/ravelin-sim run --exchange-dir "$(DEMO_DIR)"

sanitize: deps
	cmake --preset sanitize
	cmake --build --preset sanitize -j $(JOBS)
	ctest --preset sanitize -j $(JOBS)

deps-windows:
	@scripts/install-windows-deps.sh

build-windows: deps-windows
	cmake --preset windows
	cmake --build --preset windows -j $(JOBS)

test-windows: build-windows
	JOBS=$(JOBS) scripts/test-windows.sh

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

format-check:
	clang-format --dry-run --Werror $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf build
