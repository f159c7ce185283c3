# Opens the pages of the built documentation site in headless Chromium and
# fails when one is missing or does not read as it should: the home page, the
# reference index, a page for every help topic in man/, the articles (one per
# vignette) and the benchmarks page. In each page as Chromium renders it:
# every image must have loaded and decoded, every plot of an example must
# show one, no example output may hold an error, and every link within the
# site must lead to a file of the site.
# Usage: Rscript tools/check-site.R [site directory]     (default docs)
# Run from the package root; CHROMIUM names the browser (default chromium).

args <- commandArgs(trailingOnly = TRUE)
site <- normalizePath(if (length(args)) args[[1]] else "docs", mustWork = TRUE)
browser <- Sys.getenv("CHROMIUM", "chromium")
if (!nzchar(Sys.which(browser))) stop("site check: ", browser, " not found (make deps installs it)")

problems <- character()
problem <- function(page, ...) problems <<- c(problems, paste0(page, ": ", ...))

rd_names <- vapply(Sys.glob(file.path("man", "*.Rd")), function(f) {
  sub("^\\\\name\\{(.*)\\}$", "\\1", grep("^\\\\name\\{", readLines(f), value = TRUE)[1])
}, "")
vignettes <- sub("\\.Rmd$", "", basename(Sys.glob(file.path("vignettes", "*.Rmd"))))
readme_images <- length(grep("!\\[[^]]*\\]\\(man/figures/", readLines("README.md")))
pages <- c("index.html", "reference/index.html", "articles/index.html",
           file.path("reference", paste0(rd_names, ".html")),
           file.path("articles", paste0(vignettes, ".html")),
           "bench/README.html")

# Runs in the page once it has loaded, and leaves its findings in the DOM
# that Chromium prints.
probe <- '
<script>
window.addEventListener("load", function () {
  var all = Array.prototype.slice.call(document.images);
  var images = all.filter(function (i) { return !(i.classList.contains("logo") && !i.getAttribute("src")); });
  var broken = images.filter(function (i) { return !(i.complete && i.naturalWidth > 0); })
    .map(function (i) { return i.getAttribute("src"); });
  var plots = Array.prototype.slice.call(document.querySelectorAll(".r-plt"));
  var empty = plots.filter(function (p) {
    var img = p.querySelector("img");
    return !img || !(img.complete && img.naturalWidth > 0);
  }).length;
  var errors = Array.prototype.slice.call(document.querySelectorAll(".r-err"))
    .map(function (e) { return e.textContent; });
  // Articles show errors as output lines of their own.
  Array.prototype.slice.call(document.querySelectorAll("pre")).forEach(function (p) {
    (p.textContent.match(/^(#>|##) Error\\b.*$/mg) || []).forEach(function (line) {
      if (errors.indexOf(line) < 0) errors.push(line);
    });
  });
  var out = document.createElement("pre");
  out.id = "site-check";
  out.textContent = "SITE-CHECK " + JSON.stringify({title: document.title, images: images.length,
    broken: broken, plots: plots.length, emptyPlots: empty, errors: errors,
    text: document.body.innerText.length});
  document.body.appendChild(out);
});
</script>'

render <- function(path) {
  probe_copy <- sub("\\.html$", ".site-check.html", path)
  html <- readLines(path, warn = FALSE, encoding = "UTF-8")
  end <- max(grep("</body>", html, fixed = TRUE), length(html))
  writeLines(c(html[seq_len(end - 1L)], probe, html[end:length(html)]), probe_copy,
             useBytes = TRUE)
  on.exit(unlink(probe_copy))
  profile <- tempfile("chromium-profile-")
  on.exit(unlink(profile, recursive = TRUE), add = TRUE)
  dom <- suppressWarnings(system2(browser, c(
    "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
    "--disable-background-networking", "--disable-component-update", "--disable-sync",
    paste0("--user-data-dir=", profile), "--window-size=1280,2000",
    "--virtual-time-budget=10000", "--dump-dom", paste0("file://", probe_copy)),
    stdout = TRUE, stderr = FALSE))
  found <- grep('id="site-check">SITE-CHECK ', dom, value = TRUE, fixed = TRUE)
  if (!length(found)) return(NULL)
  json <- sub('.*id="site-check">SITE-CHECK (\\{.*\\})</pre>.*', "\\1", found[1])
  json <- gsub("&quot;", '"', gsub("&lt;", "<", gsub("&gt;", ">", json)))
  jsonlite::fromJSON(gsub("&amp;", "&", json))
}

# Links within the site: relative hrefs and srcs must name files that exist.
local_links <- function(page) {
  doc <- xml2::read_html(file.path(site, page))
  refs <- c(xml2::xml_attr(xml2::xml_find_all(doc, ".//a[@href]"), "href"),
            xml2::xml_attr(xml2::xml_find_all(doc, ".//img[@src] | .//script[@src]"), "src"))
  refs <- refs[!is.na(refs) & nzchar(refs) & !grepl("^([a-z]+:|#|//)", refs)]
  targets <- sub("[?#].*$", "", refs)
  targets <- targets[nzchar(targets)]
  files <- file.path(dirname(file.path(site, page)), targets)
  unique(targets[!file.exists(files)])
}

for (page in pages) {
  path <- file.path(site, page)
  if (!file.exists(path)) {
    problem(page, "missing")
    next
  }
  r <- render(path)
  if (is.null(r)) {
    problem(page, "Chromium rendered no page")
    next
  }
  if (!nzchar(r$title)) problem(page, "no title")
  if (r$text < 50) problem(page, "almost no text (", r$text, " characters)")
  if (length(r$broken)) problem(page, "images that did not load: ", paste(r$broken, collapse = ", "))
  if (r$emptyPlots > 0) problem(page, r$emptyPlots, " of ", r$plots, " example plots show no image")
  if (length(r$errors)) problem(page, "errors in example output: ", paste(r$errors, collapse = " | "))
  if (page == "index.html" && r$images < readme_images) {
    problem(page, r$images, " images, but README.md shows ", readme_images)
  }
  if (startsWith(page, "articles/") && page != "articles/index.html" && r$images < 1) {
    problem(page, "no figure")
  }
  dead <- local_links(page)
  if (length(dead)) problem(page, "links to files not in the site: ", paste(dead, collapse = ", "))
  cat(sprintf("site check: %-40s %2d images, %2d example plots%s\n", page, r$images, r$plots,
              if (length(r$broken) || r$emptyPlots || length(r$errors) || length(dead)) "  FAILED" else ""))
}

if (length(problems)) {
  cat("\nsite check failed:\n", paste0("  ", problems, "\n"), sep = "")
  quit(status = 1)
}
cat(sprintf("site check: %d pages passed\n", length(pages)))
