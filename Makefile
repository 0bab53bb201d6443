# make run:   set up, build, write the template input file where none exists,
#             and simulate the boiler in the folder run/.
# make check: set up, build, and run every test in a normal build and in a
#             build with AddressSanitizer and UndefinedBehaviorSanitizer.
JOBS := $(shell nproc 2>/dev/null || echo 4)
BUILD := build
ASAN := build-asan

.PHONY: setup build build-asan run check test test-asan bench clean

setup:
	@scripts/setup.sh

build: setup
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

build-asan: setup
	cmake -S . -B $(ASAN) -DCMAKE_BUILD_TYPE=Debug -DVANTREL_SANITIZE=ON >/dev/null
	cmake --build $(ASAN) -j $(JOBS)

run: build
	@scripts/run.sh $(BUILD)/vantrel

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-asan: build-asan
	cd $(ASAN) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS)

check: test test-asan

bench: build
	cmake --build $(BUILD) --target bench -j $(JOBS)

clean:
	rm -rf $(BUILD) $(ASAN)
