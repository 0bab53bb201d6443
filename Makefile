# make run:   set up, build, write the template input file where none exists,
#             and simulate the boiler in the folder run/.
# make check: set up, check the formatting, build, and run every test in a
#             normal build and in a build with AddressSanitizer and
#             UndefinedBehaviorSanitizer.
# make format: format every tracked C/C++ file with .clang-format
#             (make format-check only lists the files it would change).
# make fuzz:  build the file readers' fuzz targets with clang and libFuzzer and
#             run each for FUZZ_SECONDS (default 60).
JOBS := $(shell nproc 2>/dev/null || echo 4)
BUILD := build
ASAN := build-asan
FUZZ := build-fuzz
FUZZ_SECONDS ?= 60

.PHONY: setup build build-asan run check test test-asan bench fuzz clean format format-check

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

check: format-check test test-asan

format-check: setup
	@scripts/format.sh --check

format: setup
	@scripts/format.sh

bench: build
	@scripts/setup.sh bench
	cmake -S . -B $(BUILD) >/dev/null
	cmake --build $(BUILD) --target bench -j $(JOBS)

fuzz: setup
	scripts/fuzz.sh $(FUZZ) $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD) $(ASAN) $(FUZZ)
