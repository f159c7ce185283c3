# Build, test and check targets for the morvek R package. Every build works on a
# temporary copy of the tree, so nothing is left in src/ or here.
# LIB=dir installs into (and tests against) that library instead of R's default.
# The install is reused while the package sources are unchanged (FORCE=1 redoes it).

SHELL := /bin/bash
LIB ?=
ifneq ($(strip $(LIB)),)
export LIB := $(abspath $(LIB))
export R_LIBS := $(LIB)$(if $(R_LIBS),:$(R_LIBS))
endif
SITE ?= docs

.PHONY: deps install demo test check sanitize valgrind bench bench-report \
	site site-check readme-check rd-check

deps:
	@bash tools/deps.sh

install: deps
	@bash tools/install.sh

demo: install
	Rscript tools/demo.R
	Rscript tools/demo-mstl.R

test: install
	@Rscript tools/run-tests.R tests/testthat

check: deps
	bash tools/check.sh

sanitize: deps
	bash tools/sanitize.sh

valgrind: install
	bash tools/valgrind.sh

# Every script in bench/ prints its own table; BENCH_ARGS=quick for a smoke run.
bench: install
	@set -e; for f in bench/*.R; do echo "== $$f"; Rscript "$$f" $(BENCH_ARGS); done

# Every benchmark in full, written into bench/README.md and README.md's tables.
bench-report: install
	Rscript tools/bench-report.R

# The documentation site (pkgdown) in $(SITE)/, and its pages checked in Chromium.
site: install
	Rscript tools/site.R $(SITE)

site-check: site
	Rscript tools/check-site.R $(SITE)

# The README's examples, run as written (figures into a temporary directory;
# Rscript tools/readme-figures.R redraws man/figures/).
readme-check: install
	@d="$$(mktemp -d)"; Rscript tools/readme-figures.R "$$d"; rc=$$?; rm -rf "$$d"; exit $$rc

# Fails when the Rd files or NAMESPACE differ from what roxygen makes of R/.
rd-check: install
	@bash tools/check-rd.sh
