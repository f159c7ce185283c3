# Build, test and check targets for the morvek R package. Every build works on a
# temporary copy of the tree, so nothing is left in src/ or here.
# LIB=dir installs into (and tests against) that library instead of R's default.

SHELL := /bin/bash
LIB ?=
ifneq ($(strip $(LIB)),)
export LIB := $(abspath $(LIB))
export R_LIBS := $(LIB)$(if $(R_LIBS),:$(R_LIBS))
endif

.PHONY: deps install demo test check sanitize valgrind bench

deps:
	bash tools/deps.sh

install: deps
	bash tools/install.sh

demo: install
	Rscript tools/demo.R
	Rscript tools/demo-mstl.R

test: install
	Rscript tools/run-tests.R tests/testthat

check: deps
	bash tools/check.sh

sanitize: deps
	bash tools/sanitize.sh

valgrind: install
	bash tools/valgrind.sh

# Every script in bench/ prints its own table; BENCH_ARGS=quick for a smoke run.
bench: install
	@set -e; for f in bench/*.R; do echo "== $$f"; Rscript "$$f" $(BENCH_ARGS); done
