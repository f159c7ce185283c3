library(testthat)
library(morvek)

test_check("morvek")
