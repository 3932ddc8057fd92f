# Two commands do everything on a fresh Debian machine:
#   make demo   build the DLL and the tool, record a time through them under Wine
#   make test   build everything and run every test
# Others: make fuzz FUZZ_SECONDS=600, make bench.

JOBS        ?= $(shell nproc)
BUILD       := $(CURDIR)/build
WINEPREFIX  := $(BUILD)/wine-prefix
FUZZ_SECONDS ?= 30

export WINEPREFIX

.PHONY: demo test native windows fuzz fuzz-build bench clean wine-prefix

demo:
	@tools/setup.sh demo
	@$(MAKE) --no-print-directory windows
	@tools/demo.sh $(BUILD)/mingw

test:
	@tools/setup.sh test
	@$(MAKE) --no-print-directory native windows fuzz-build wine-prefix
	cd $(BUILD)/native && ctest --output-on-failure -j $(JOBS)
	cd $(BUILD)/mingw && ctest --output-on-failure -j $(JOBS)
	@$(MAKE) --no-print-directory fuzz FUZZ_SECONDS=$(FUZZ_SECONDS)
	@WINEPREFIX=$(WINEPREFIX) wineserver -k >/dev/null 2>&1 || true

native:
	cmake -S . -B $(BUILD)/native -G Ninja -DQUELBRAND_SANITIZE=ON >/dev/null
	ninja -C $(BUILD)/native -j $(JOBS)

windows:
	cmake -S . -B $(BUILD)/mingw -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
	  -DCMAKE_BUILD_TYPE=Release -DQUELBRAND_WINEPREFIX=$(WINEPREFIX) >/dev/null
	ninja -C $(BUILD)/mingw -j $(JOBS)

wine-prefix:
	@tools/wine-prefix.sh $(WINEPREFIX)

fuzz-build:
	cmake -S . -B $(BUILD)/fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
	  -DQUELBRAND_FUZZ=ON -DQUELBRAND_TESTS=OFF >/dev/null
	ninja -C $(BUILD)/fuzz -j $(JOBS) parse_buffer_fuzzer

fuzz: fuzz-build
	tools/fuzz.sh $(BUILD)/fuzz/tests/fuzz/parse_buffer_fuzzer $(FUZZ_SECONDS)

bench:
	@tools/setup.sh bench
	@$(MAKE) --no-print-directory windows
	cmake -S . -B $(BUILD)/mingw \
	  -DQUELBRAND_PUGIXML_SOURCE=$$(tools/fetch-pugixml-source.sh $(BUILD)/pugixml-source) >/dev/null
	ninja -C $(BUILD)/mingw -j $(JOBS) wine_xml_bench
	cmake -S . -B $(BUILD)/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUELBRAND_BENCH=ON \
	  -DQUELBRAND_TESTS=OFF >/dev/null
	ninja -C $(BUILD)/bench -j $(JOBS)
	tools/bench.sh $(BUILD)/bench $(BUILD)/mingw

clean:
	rm -rf $(BUILD)
