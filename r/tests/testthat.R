library(testthat)
library(torvale)

test_check("torvale")
