participants <- function() {
  one <- function(name, seed) cbind(participant = name, simulate(reactions = 60, series = 2, seed = seed))
  rbind(one("p2", 1), one("p1", 2))
}

test_that("a fit equals the command's with the same seed, from a data frame and from its file", {
  data <- participants()
  path <- tempfile(fileext = ".csv")
  # write.csv keeps 15 digits: the file gets every bit.
  written <- transform(data[, c("participant", "series", "reaction_time")], reaction_time = digits17(reaction_time))
  write.csv(written, path, row.names = FALSE, quote = FALSE)
  lines <- run("torvale-fit", "--seed", "3", "--csv", "--threads", "1", path)
  expected <- read.csv(text = lines, colClasses = "character")
  for (result in list(fit(data, seed = 3, threads = 2), fit(path, seed = 3))) {
    expect_s3_class(result, "torvale_fit")
    # The command's columns, then Python's extras.
    expect_identical(names(result$estimates)[seq_along(expected)], names(expected))
    expect_identical(setdiff(names(result$estimates), names(expected)),
                     c("ties_at_fastest", "A_undecided_lo", "A_undecided_hi", "a1_a0_undecided_lo", "a1_a0_undecided_hi",
                       "missing_times", "strays", "k1", "k0", "a0_M", "c0_M", "y0_M", "a1_a0"))
    expect_type(result$estimates$ties_at_fastest, "logical")
    for (column in c("A", "a1", "a0", "c1", "c0", "stationary_mean", "distance"))
      expect_identical(digits17(result$estimates[[column]]), digits17(as.numeric(expected[[column]])), info = column)
    expect_identical(result$estimates$status, expected$status)
    expect_identical(as.character(result$estimates$participant), c("p2", "p1"))
  }
})

test_that("bad data name the row and column, as a classed condition", {
  data <- participants()
  cases <- list(
    list(data = transform(data, reaction_time = replace(reaction_time, 5, -1)),
         message = "row 5, column 'reaction_time': the reaction time -1 is not a positive number"),
    list(data = transform(data, participant = replace(participant, 3, NA)),
         message = "row 3, column 'participant': the participant is empty"),
    list(data = data[, c("participant", "series")], message = "no column 'reaction_time'"))
  for (case in cases) {
    raised <- tryCatch(fit(case$data, seed = 1), torvale_data_error = identity)
    expect_s3_class(raised, "torvale_data_error")
    expect_match(conditionMessage(raised), case$message, fixed = TRUE)
  }
  raised <- tryCatch(fit(data, fix = list(A = 0)), torvale_parameter_error = identity)
  expect_identical(raised$messages, "A less then or equal to 0")
})

test_that("the likelihood's maximum is loglik at the estimate; summary and plot show every fit", {
  data <- participants()[1:120, ]
  result <- fit(data, seed = 1, method = "likelihood")
  row <- result$estimates[1, ]
  at <- loglik(data, A = row$A, a1 = row$a1, a0 = row$a0, c1 = row$c1, c0 = row$c0, M = row$M, y0 = row$y0,
               contamination = row$lapse_share)
  expect_equal(at, row$loglik, tolerance = 1e-6)
  expect_identical(loglik(split(data$reaction_time, data$series)), loglik(data))
  expect_match(capture.output(summary(result))[1], "participant p2")
  expect_identical(names(result$checks), c("participant", "feature", "observed", "low", "high", "outside"))
  expect_identical(nrow(result$checks), 18L)
  expect_identical(result$features$feature[1:2], c("mean", "standard deviation"))
  # Every profile point below the intervals' line lies within its quantity's interval.
  profiles <- result$profiles
  expect_true(all(c("participant", "profile", "k1", "a1_a0", "loglik", "deviance") %in% names(profiles)))
  for (quantity in unique(profiles$profile)) {
    inside <- profiles[profiles$profile == quantity & profiles$deviance < torvale:::.parameters()$interval_deviance, quantity]
    expect_true(all(inside >= row[[paste0(quantity, "_profile_lo")]] * (1 - 1e-9) &
                    inside <= row[[paste0(quantity, "_profile_hi")]] * (1 + 1e-9)), info = quantity)
  }
  path <- tempfile(fileext = ".png")
  grDevices::png(path)
  plot(result)
  grDevices::dev.off()
  expect_gt(file.size(path), 0)
})

test_that("fit_many gives fit's estimates on any future plan", {
  data <- participants()
  expected <- fit(data, seed = 9)$estimates
  skip_if_not_installed("future")
  for (set in list(function() future::plan(future::sequential), function() future::plan(future::multisession, workers = 2))) {
    old <- set()
    many <- fit_many(data, seed = 9)
    future::plan(old)
    expect_identical(many$estimates, expected)
  }
})
