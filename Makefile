# Two commands do everything on a fresh Debian machine:
#   make demo   build the DLL and the tool, record a time through them under Wine
#   make test   build everything and run every test
# Others: make dist, make posix, make fuzz FUZZ_SECONDS=600, make bench.

JOBS         ?= $(shell nproc)
BUILD        := $(CURDIR)/build
WINEPREFIX   := $(BUILD)/wine-prefix
WINEPREFIX64 := $(BUILD)/wine-prefix64
FUZZ_SECONDS ?= 30
# One LLVM release for the fuzzer's compiler, its runtime and the
# MSVC-style import library tools; tools/setup.sh installs the same one.
LLVM_VERSION ?= 14
VERSION      := $(shell awk '/^project.Quelbrand VERSION/ { print $$3 }' CMakeLists.txt)

export WINEPREFIX LLVM_VERSION

.PHONY: demo test native posix windows windows64 fuzz fuzz-build bench dist kit-test clean wine-prefix \
        plant-faults

demo:
	@tools/setup.sh demo
	@$(MAKE) --no-print-directory windows
	@tools/demo.sh $(BUILD)/mingw

test:
	@tools/setup.sh test
	@$(MAKE) --no-print-directory native posix windows windows64 fuzz-build wine-prefix
	cd $(BUILD)/native && ctest --output-on-failure -j $(JOBS)
	cd $(BUILD)/posix && ctest --output-on-failure -j $(JOBS)
	cd $(BUILD)/mingw && ctest --output-on-failure -j $(JOBS)
	cd $(BUILD)/mingw64 && ctest --output-on-failure -j $(JOBS)
	@$(MAKE) --no-print-directory kit-test
	@$(MAKE) --no-print-directory fuzz FUZZ_SECONDS=$(FUZZ_SECONDS)

# The library with AddressSanitizer and UndefinedBehaviorSanitizer, and its
# suites; TARGETS builds only those.
native:
	cmake -S . -B $(BUILD)/native -G Ninja -DQUELBRAND_SANITIZE=ON >/dev/null
	ninja -C $(BUILD)/native -j $(JOBS) $(TARGETS)

# The plain release build of libquelbrand.so and the tool, as installed with
# `cmake --install build/posix`; its tests are the host languages' and the
# installed package's.
posix:
	cmake -S . -B $(BUILD)/posix -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUELBRAND_TESTS=OFF \
	  -DQUELBRAND_HOST_TESTS=ON >/dev/null
	ninja -C $(BUILD)/posix -j $(JOBS)

# A Windows build folder first configured with the POSIX-threads compilers
# is made afresh: CMake keeps the compiler it first found, whatever the
# toolchain file says now.
forget-other-compiler = grep -qs 'g++-win32"' $(1)/CMakeFiles/*/CMakeCXXCompiler.cmake || rm -rf $(1)

windows:
	@$(call forget-other-compiler,$(BUILD)/mingw)
	cmake -S . -B $(BUILD)/mingw -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
	  -DCMAKE_BUILD_TYPE=Release -DQUELBRAND_WINEPREFIX=$(WINEPREFIX) \
	  -DQUELBRAND_LLVM_VERSION=$(LLVM_VERSION) >/dev/null
	ninja -C $(BUILD)/mingw -j $(JOBS)

windows64:
	@$(call forget-other-compiler,$(BUILD)/mingw64)
	cmake -S . -B $(BUILD)/mingw64 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake \
	  -DCMAKE_BUILD_TYPE=Release -DQUELBRAND_WINEPREFIX=$(WINEPREFIX64) \
	  -DQUELBRAND_LLVM_VERSION=$(LLVM_VERSION) >/dev/null
	ninja -C $(BUILD)/mingw64 -j $(JOBS)

# A 32-bit prefix for the product and a 64-bit one for the x64 build, left
# at rest: each Wine suite runs on copies of its own, and whatever runs on
# these starts their servers.
wine-prefix:
	@tools/wine-prefix.sh $(WINEPREFIX)
	@WINEARCH=win64 tools/wine-prefix.sh $(WINEPREFIX64)

# The release kit, dist/Quelbrand-$(VERSION).zip, and the NuGet package for
# C# hosts, dist/Quelbrand.$(VERSION).nupkg, from the two Windows builds.
dist:
	@tools/setup.sh dist
	@$(MAKE) --no-print-directory windows windows64
	tools/dist.sh $(BUILD)/mingw $(BUILD)/mingw64 $(CURDIR)/dist/Quelbrand-$(VERSION).zip
	tools/nupkg.sh $(BUILD)/mingw $(BUILD)/mingw64 $(CURDIR)/dist/Quelbrand.$(VERSION).nupkg

# The module definition is read without loss, the kit rebuilt elsewhere
# gives the same bytes, it carries the licence and the notices of what is
# linked in, the guide's table names what it holds, its files state the
# Windows they need, `cmake --install` of a Windows build lays out the
# kit's files, and hosts build and run from the kit alone.
kit-test: dist posix
	tests/kit/check_module_definition.sh
	tests/kit/check_declarations.sh $(CURDIR)/dist/Quelbrand-$(VERSION).zip
	tests/kit/check_notices.sh $(CURDIR)/dist/Quelbrand-$(VERSION).zip
	tests/kit/check_guide.sh $(CURDIR)/dist/Quelbrand-$(VERSION).zip $(CURDIR)/dist/Quelbrand.$(VERSION).nupkg
	tests/kit/check_windows_version.sh $(CURDIR)/dist/Quelbrand-$(VERSION).zip
	tests/kit/check_reproducible.sh $(CURDIR)/dist/Quelbrand-$(VERSION).zip \
	  $(CURDIR)/dist/Quelbrand.$(VERSION).nupkg $(BUILD)/rebuild
	tests/kit/check_install.sh $(CURDIR)/dist/Quelbrand-$(VERSION).zip $(BUILD)/mingw $(BUILD)/mingw64
	WINEPREFIX=$(WINEPREFIX) WINEPREFIX64=$(WINEPREFIX64) \
	  tests/kit/check_kit_hosts.sh $(CURDIR)/dist/Quelbrand-$(VERSION).zip; \
	  status=$$?; tools/wine-prefix.sh --stop $(WINEPREFIX) $(WINEPREFIX64); exit $$status
# The NuGet package's parts, manifest and build step, and its C# declarations
# compiled and run against the POSIX build.
	tests/kit/check_nupkg.sh $(CURDIR)/dist/Quelbrand.$(VERSION).nupkg $(BUILD)/posix/libquelbrand.so

# A build folder made with another compiler is made afresh: CMake would
# otherwise start over without the options given here.
fuzz-build:
	@grep -qs 'CMAKE_CXX_COMPILER:[A-Z]*=.*clang++-$(LLVM_VERSION)$$' $(BUILD)/fuzz/CMakeCache.txt || \
	  rm -rf $(BUILD)/fuzz
	cmake -S . -B $(BUILD)/fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++-$(LLVM_VERSION) \
	  -DCMAKE_C_COMPILER=clang-$(LLVM_VERSION) -DQUELBRAND_FUZZ=ON -DQUELBRAND_TESTS=OFF >/dev/null
	ninja -C $(BUILD)/fuzz -j $(JOBS) parse_buffer_fuzzer

fuzz: fuzz-build
	tools/fuzz.sh $(BUILD)/fuzz/tests/fuzz/parse_buffer_fuzzer $(FUZZ_SECONDS)

# bench32 is the library's code built for i686 Linux, the product's
# processor, for callgrind, which counts Linux programs and not the DLL
# under Wine.
bench:
	@tools/setup.sh bench
	@$(MAKE) --no-print-directory windows
	cmake -S . -B $(BUILD)/mingw \
	  -DQUELBRAND_PUGIXML_SOURCE=$$(tools/fetch-pugixml-source.sh $(BUILD)/pugixml-source) >/dev/null
	ninja -C $(BUILD)/mingw -j $(JOBS) wine_xml_bench store_memory_bench
	cmake -S . -B $(BUILD)/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUELBRAND_BENCH=ON \
	  -DQUELBRAND_TESTS=OFF \
	  -DQUELBRAND_PUGIXML_SOURCE=$$(tools/fetch-pugixml-source.sh $(BUILD)/pugixml-source) >/dev/null
	ninja -C $(BUILD)/bench -j $(JOBS)
	cmake -S . -B $(BUILD)/bench32 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/linux-i686.cmake \
	  -DCMAKE_BUILD_TYPE=Release -DQUELBRAND_BENCH=ON -DQUELBRAND_TESTS=OFF \
	  -DQUELBRAND_PUGIXML_SOURCE=$$(tools/fetch-pugixml-source.sh $(BUILD)/pugixml-source) >/dev/null
	ninja -C $(BUILD)/bench32 -j $(JOBS) instruction_counts instruction_counts_without_sse2
	tools/bench.sh $(BUILD)/bench $(BUILD)/mingw $(BUILD)/bench32

# Each fault of tools/planted-faults.tsv planted in a copy of the tree under
# build/plant-faults, built and run against the suites that must catch it;
# every fault that none catches is named. A few minutes a row at first,
# less once the copy is built; not part of `make test`.
plant-faults:
	@tools/setup.sh test
	@$(MAKE) --no-print-directory wine-prefix
	tools/plant-faults.sh

clean:
	rm -rf $(BUILD) dist
