test_that("a seed gives the rows of torvale-sim, bit for bit", {
  for (arguments in list(c("--series", "2", "--reactions", "5"), c("--series", "3", "--reactions", "40", "--a1", "3"))) {
    lines <- run("torvale-sim", "--seed", "2026", "--csv", arguments)
    expected <- read.csv(text = lines, colClasses = "character")
    a1 <- if ("--a1" %in% arguments) 3 else 1
    got <- simulate(a1 = a1, reactions = as.numeric(arguments[4]), series = as.numeric(arguments[2]), seed = 2026,
                    threads = 2)
    expect_identical(names(got), names(expected))
    expect_type(got$series, "integer")
    expect_type(got$reaction, "integer")
    for (column in names(expected)) {
      shown <- if (is.integer(got[[column]])) as.character(got[[column]]) else digits17(got[[column]])
      expect_identical(shown, expected[[column]], info = column)
    }
  }
})

test_that("the defaults are the window's initial values", {
  core <- torvale:::.parameters()
  for (call in list(simulate, log_lines, trajectory, loglik)) {
    defaults <- formals(call)[core$names]
    expect_identical(vapply(defaults, as.numeric, 0), setNames(as.numeric(core$initial), core$names))
  }
  expect_identical(formals(simulate)$max_passes, core$max_passes)
})

test_that("refused parameters raise the window's notices in order, as a classed condition", {
  cases <- list(
    list(parameters = list(A = "abc"), messages = c("Ongeldige waarde: abc", "A less then or equal to 0")),
    list(parameters = list(a1 = 0, c0 = -1.5, y0 = 11),
         messages = c("A1 less then or equal to 0", "C0 less then or equal to 0", "Y0 between 0 and M")))
  for (case in cases) {
    for (call in list(simulate, log_lines, trajectory)) {
      raised <- tryCatch(do.call(call, c(case$parameters, seed = 1)), torvale_parameter_error = identity)
      expect_s3_class(raised, "torvale_parameter_error")
      expect_identical(raised$messages, case$messages)
    }
  }
  expect_error(simulate(reactions = 0), "reactions and series must be whole numbers")
  expect_error(simulate(seed = -1), "seed must be a whole number from 0 to 4294967295")
})

test_that("the window's first reaction is the first reaction of series 1", {
  reaction <- simulate(reactions = 3, seed = 7)
  shown <- trajectory(reaction = 3, seed = 7)
  expect_identical(shown$x[shown$element == "reaction time"], reaction$reaction_time[3])
  lines <- log_lines(reactions = 2, seed = 7)
  expect_length(lines, 2)
  expect_true(all(nzchar(lines[[1]])))
})
