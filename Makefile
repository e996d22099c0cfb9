# Two entry points: `make demo` and `make test`. Both install what is missing first.
# `make test` runs the suite twice: the ordinary build, then a build under AddressSanitizer and
# UndefinedBehaviorSanitizer. `make fuzz` builds the libFuzzer targets with clang and runs each
# for FUZZ_SECONDS. `make package` builds the Debian package in the build folder; `make install`
# installs under PREFIX (and DESTDIR, when given).
BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local

.PHONY: deps build test sanitize-test fuzz demo package install clean

deps:
	bash scripts/install-deps

build: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)
	$(MAKE) sanitize-test

sanitize-test: deps
	cmake -S . -B $(SANITIZE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DVELKO_SANITIZE=ON -DVELKO_BENCH=OFF
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	cd $(SANITIZE_BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

fuzz: deps
	cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_CXX_COMPILER=clang++-14 -DVELKO_FUZZ=ON -DVELKO_BENCH=OFF
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_log_reader fuzz_load_pass fuzz_chart fuzz_mlg_reader \
	  fuzz_table_reader
	bash scripts/run-fuzz $(FUZZ_BUILD) $(FUZZ_SECONDS)

demo: build
	bash scripts/demo $(BUILD)

package: build
	cmake --build $(BUILD) --target package

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(FUZZ_BUILD)
