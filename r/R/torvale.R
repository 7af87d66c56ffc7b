#' @useDynLib torvale, .registration = TRUE
#' @importFrom Rcpp evalCpp
NULL

# The core's answer, or the R condition it stands for: parameters the window refuses
# (torvale_parameter_error), bad data (torvale_data_error), a simulation or fit that broke off
# (torvale_simulation_error).
.checked <- function(result, where = NULL, call = sys.call(-1)) {
  if (!is.null(result$refused)) {
    message <- paste0(result$names, ": ", result$refused, collapse = "; ")
    stop(structure(class = c("torvale_parameter_error", "error", "condition"),
                   list(message = message, call = call, messages = result$refused, names = result$names)))
  }
  if (!is.null(result$fault)) {
    message <- if (nzchar(result$described)) result$described else paste0(
      if (result$line >= 2) paste0("row ", result$line - 1, if (nzchar(result$column)) paste0(", column '", result$column, "'"), ": ") else "",
      result$fault)
    stop(structure(class = c("torvale_data_error", "error", "condition"),
                   list(message = message, call = call)))
  }
  if (!is.null(result$failure)) {
    stop(structure(class = c("torvale_simulation_error", "error", "condition"),
                   list(message = result$failure, call = call)))
  }
  result
}

.values <- function(A, a1, a0, c1, c0, M, y0) list(A, a1, a0, c1, c0, M, y0)

#' Simulate series of reactions
#'
#' Runs series of reactions of the stochastic inhibition model, as `torvale-sim --csv` does:
#' the same seed gives the same numbers, bit for bit, at any number of threads.
#'
#' @param A,a1,a0,c1,c0,M,y0 The parameters: numbers, or texts read as the window reads its
#'   boxes (a point as the decimal separator).
#' @param reactions Reactions in each series.
#' @param series Independent series, each starting at `y0`.
#' @param seed 0 to 4294967295; `NULL` takes the clock, kept in `attr(result, "seed")`.
#' @param threads Worker threads; `NULL` for every core.
#' @param max_passes A reaction not ended after as many passes fails.
#' @return A data frame with the columns of `torvale-sim --csv`: `series`, `reaction` (integers),
#'   `reaction_time`, `stationary_mean`, `start_level`, `carry_level` and `passes`.
#' @examples
#' simulate(reactions = 5, series = 2, seed = 2026)
#' @export
simulate <- function(A = 5, a1 = 1, a0 = 1, c1 = 0.5, c0 = 0.5, M = 10, y0 = 5, reactions = 10, series = 1,
                     seed = NULL, threads = NULL, max_passes = 1e6) {
  result <- .checked(.simulate(.values(A, a1, a0, c1, c0, M, y0), reactions, series, seed, threads, max_passes))
  frame <- as.data.frame(result$columns)
  attr(frame, "seed") <- result$seed
  frame
}

#' The window's log lines
#'
#' @inheritParams simulate
#' @param reactions Reactions of the series, each a Start click of a freshly opened window.
#' @param seed The window's generator seed; `NULL` takes the clock.
#' @return A list with a character vector per reaction: the lines the log box shows after it.
#' @examples
#' log_lines(reactions = 1, seed = 1)[[1]][1:3]
#' @export
log_lines <- function(A = 5, a1 = 1, a0 = 1, c1 = 0.5, c0 = 0.5, M = 10, y0 = 5, reactions = 1, seed = NULL) {
  .checked(.log_lines(.values(A, a1, a0, c1, c0, M, y0), reactions, seed))$lines
}

#' The points of the Inhibition Plot after a reaction
#'
#' @inheritParams log_lines
#' @param reaction Which reaction of the series (1 for the first).
#' @return A data frame with columns `element` ("trajectory", "work ends", "decay ends" or
#'   "reaction time"), `x` and `y`; `attr(result, "seed")` holds the seed.
#' @examples
#' head(trajectory(seed = 1))
#' @export
trajectory <- function(A = 5, a1 = 1, a0 = 1, c1 = 0.5, c0 = 0.5, M = 10, y0 = 5, reaction = 1, seed = NULL) {
  result <- .checked(.trajectory(.values(A, a1, a0, c1, c0, M, y0), reaction, seed))
  frame <- as.data.frame(result$points)
  attr(frame, "seed") <- result$seed
  frame
}

# A data frame's columns the core reads, as a list: numbers as numbers, keys and other columns
# as texts (NA where missing). A name that is there twice is passed twice.
.table <- function(data, columns, keys) {
  at <- which(names(data) %in% columns)
  table <- lapply(at, function(i) {
    values <- data[[i]]
    if (names(data)[i] %in% keys || !(is.numeric(values) || is.logical(values))) as.character(values) else values
  })
  names(table) <- names(data)[at]
  table
}

#' Log-likelihood of reaction times
#'
#' The log-likelihood at the given parameters, as `torvale-fit --method likelihood` computes it.
#'
#' @inheritParams simulate
#' @param data A data frame (a new series where `series_column` changes; `NA` a trial without a
#'   time), a numeric vector (one series) or a list of numeric vectors (a series each).
#' @param rt_column,series_column The data frame's columns.
#' @param resolution What the times were rounded to; `NULL` reads it from them (0: exact).
#' @param contamination The share of lapses.
#' @return The log-likelihood; `-Inf` where the parameters make the data impossible.
#' @examples
#' loglik(simulate(reactions = 50, seed = 1))
#' @export
loglik <- function(data, A = 5, a1 = 1, a0 = 1, c1 = 0.5, c0 = 0.5, M = 10, y0 = 5, rt_column = "reaction_time",
                   series_column = "series", resolution = NULL, contamination = 1e-3) {
  values <- .values(A, a1, a0, c1, c0, M, y0)
  if (is.data.frame(data)) {
    result <- .loglik(.table(data, c(rt_column, series_column), series_column), list(), values, resolution,
                      contamination, rt_column, series_column)
  } else {
    series <- if (is.list(data)) lapply(data, as.numeric) else list(as.numeric(data))
    result <- .loglik(list(), series, values, resolution, contamination, "", "")
  }
  .checked(result)$value
}

#' Estimate the parameters from observed reaction times
#'
#' Fits each participant (per condition, where the data name conditions) as `torvale-fit` does:
#' the same seed gives the same estimates.
#'
#' @param data A data frame, or the path of a CSV file read as the command reads it.
#' @param fix A named list of parameters held at values (numbers, or texts read as the window
#'   reads its boxes). `M` is held at 10 unless named in `free`.
#' @param free Names of held parameters to let move, e.g. `"M"`.
#' @param seed 0 to 4294967295; `NULL` takes the clock, kept in `result$seed`.
#' @param threads Fits at once; `NULL` for every core.
#' @param bootstrap Data sets simulated at each estimate and fitted again, for 95\% intervals.
#' @param rt_column,participant_column,series_column The columns' names.
#' @param method `"features"` or `"likelihood"` (with 95\% profile-likelihood intervals).
#' @param resolution With the likelihood: what the times were rounded to (0: exact); `NULL`
#'   reads it from the times.
#' @param lapse_share With the likelihood: `"estimate"`, or a share held above 0 and below 1.
#' @param noise With the likelihood: `"rounding"`, `"estimate"` or a standard deviation.
#' @param condition_column Fit each participant per value of this column.
#' @param shared With conditions and the likelihood: parameters the conditions share in a joint
#'   fit, tested against each condition's own.
#' @param trial_column The trials of each series numbered from 1: a number skipped is a trial
#'   without a time.
#' @param correct_column Whether each response was correct (1 or 0), to count the errors.
#' @param ties `FALSE` leaves A to the fit where reactions tie at the fastest time.
#' @return A `torvale_fit`: `estimates` (a row per fit with the columns of `torvale-fit --csv`,
#'   intervals and `status` among them, then as in Python `ties_at_fastest`, the ranges of A and
#'   a1/a0 where the data do not decide A, `missing_times`, `strays`, `errors` with
#'   `correct_column`, and `k1`, `k0`, `a0_M`, `c0_M`, `y0_M`, `a1_a0`), `seed`, `method`,
#'   `reports` (what `torvale-fit` prints, by fit), `warnings` (a character vector per fit),
#'   `success`, `features` (what each fit compared: `feature`, `observed`, `fitted`), `checks`
#'   (each feature of the data against the band that 98\% of data sets simulated at the estimate
#'   keep within: `feature`, `observed`, `low`, `high`, `outside`), with the likelihood
#'   `profiles` (the points of each profile: `profile`, the quantity held along it, every quantity
#'   at the point, `loglik` and `deviance`, twice its drop below the maximum) and `fitted_data`.
#' @examples
#' data <- simulate(reactions = 100, series = 4, seed = 1)
#' result <- fit(data, seed = 1, method = "likelihood")
#' result$estimates[, c("A", "a1", "a0", "status")]
#' @export
fit <- function(data, fix = list(M = 10), free = character(), seed = NULL, threads = NULL, bootstrap = 0,
                rt_column = "reaction_time", participant_column = "participant", series_column = "series",
                method = c("features", "likelihood"), resolution = NULL, lapse_share = "estimate",
                noise = "rounding", condition_column = NULL, shared = NULL, trial_column = NULL,
                correct_column = NULL, ties = TRUE) {
  method <- match.arg(method)
  if (!is.list(fix) || (length(fix) && is.null(names(fix))))
    stop("fix must be a named list of parameter values")
  texts <- vapply(fix, function(value) if (is.character(value)) value else format(value, digits = 17), "")
  if (!is.null(shared) && (is.null(condition_column) || method != "likelihood"))
    stop("shared needs condition_column and method = \"likelihood\"")
  noise <- if (identical(noise, "estimate")) NULL else if (identical(noise, "rounding")) 0 else noise
  lapse_share <- if (identical(lapse_share, "estimate")) NULL else lapse_share
  path <- ""
  table <- list()
  if (is.character(data) && length(data) == 1) {
    path <- normalizePath(data, mustWork = TRUE)
  } else if (is.data.frame(data)) {
    table <- .table(data, c(rt_column, participant_column, series_column, condition_column, trial_column, correct_column),
                    c(participant_column, series_column, condition_column))
  } else {
    stop("data must be a data frame or the path of a CSV file")
  }
  result <- .checked(.fit(table, path, names(fix), unname(texts), as.character(free), seed, threads, bootstrap,
                          rt_column, participant_column, series_column, method, resolution, lapse_share, noise,
                          if (is.null(condition_column)) "" else condition_column, paste(shared, collapse = ","),
                          if (is.null(trial_column)) "" else trial_column,
                          if (is.null(correct_column)) "" else correct_column, ties))
  estimates <- as.data.frame(result$estimates, stringsAsFactors = FALSE)
  estimates$ties_at_fastest <- as.logical(estimates$ties_at_fastest)
  fitted <- as.data.frame(result$fitted, stringsAsFactors = FALSE)
  if (is.null(condition_column)) fitted$condition <- NULL
  # Participants keep their values and type from a data frame.
  if (is.data.frame(data) && participant_column %in% names(data)) {
    original <- data[[participant_column]]
    estimates$participant <- original[match(estimates$participant, trimws(as.character(original)))]
    fitted$participant <- original[match(fitted$participant, trimws(as.character(original)))]
  }
  keys <- .keys(estimates)
  # Each fit's rows in the other frames, led by its participant (and condition).
  lead <- estimates[, intersect(c("participant", "condition"), names(estimates)), drop = FALSE]
  led <- function(frame) {
    frame <- as.data.frame(frame, stringsAsFactors = FALSE)
    cbind(lead[frame$fit, , drop = FALSE], frame[setdiff(names(frame), "fit")], row.names = NULL)
  }
  warnings <- lapply(estimates$status, function(status) {
    prefix <- "converged with warnings: "
    if (startsWith(status, prefix)) strsplit(substring(status, nchar(prefix) + 1), "; ", fixed = TRUE)[[1]] else character()
  })
  names(warnings) <- keys
  reports <- result$reports
  names(reports) <- keys
  structure(list(estimates = estimates, seed = result$seed, method = method, reports = reports,
                 warnings = warnings, success = all(startsWith(estimates$status, "converged")),
                 features = led(result$features), checks = led(result$checks), profiles = .profiles(led(result$profiles), estimates),
                 fitted_data = fitted, observed = .observed(data, rt_column, participant_column, series_column,
                                                             condition_column)),
            class = "torvale_fit")
}

# The profiles with each point's deviance: twice its drop below its fit's maximum.
.profiles <- function(profiles, estimates) {
  keys <- .keys(estimates)
  maximum <- if ("loglik" %in% names(estimates)) estimates$loglik[match(.keys(profiles), keys)] else numeric(0)
  profiles$deviance <- if (nrow(profiles)) 2 * (maximum - profiles$loglik) else numeric(0)
  profiles
}

# What names each fit: its participant, with its condition where there is one.
.keys <- function(frame) {
  if ("condition" %in% names(frame)) paste0(frame$participant, ", condition ", frame$condition)
  else as.character(frame$participant)
}

# The observed reactions for plot(), keyed as the fits are; none from a file.
.observed <- function(data, rt_column, participant_column, series_column, condition_column) {
  if (!is.data.frame(data)) return(NULL)
  n <- nrow(data)
  frame <- data.frame(participant = if (participant_column %in% names(data)) data[[participant_column]] else rep("1", n),
                      series = if (series_column %in% names(data)) data[[series_column]] else rep(1, n),
                      reaction_time = suppressWarnings(as.numeric(data[[rt_column]])))
  if (!is.null(condition_column)) frame$condition <- data[[condition_column]]
  frame$key <- .keys(frame)
  frame$reaction <- stats::ave(seq_len(n), frame$key, frame$series, FUN = seq_along)
  frame
}

#' @export
print.torvale_fit <- function(x, ...) {
  shown <- intersect(c("participant", "condition", "reactions", "A", "a1", "a0", "c1", "c0", "M", "y0",
                       "stationary_mean", "loglik", "status"), names(x$estimates))
  cat("torvale fit by ", x$method, ", seed ", format(x$seed, scientific = FALSE), ": ",
      if (x$success) "every fit converged" else "not every fit converged", "\n", sep = "")
  print(x$estimates[, shown], row.names = FALSE)
  invisible(x)
}

#' @export
summary.torvale_fit <- function(object, ...) {
  structure(list(reports = object$reports), class = "summary.torvale_fit")
}

#' @export
print.summary.torvale_fit <- function(x, ...) {
  cat(x$reports, sep = "\n")
  invisible(x)
}

#' Plot a fit
#'
#' Per fit, the observed against the fitted distribution of reaction times, and the mean
#' reaction time by reaction number, in base graphics.
#'
#' @param x A `torvale_fit`.
#' @param ... Not used.
#' @return `x`, invisibly.
#' @export
plot.torvale_fit <- function(x, ...) {
  keys <- .keys(x$estimates)
  fitted_keys <- .keys(x$fitted_data)
  old <- graphics::par(mfrow = c(length(keys), 2), mar = c(4, 4, 3, 1))
  on.exit(graphics::par(old))
  for (k in seq_along(keys)) {
    fitted <- x$fitted_data[fitted_keys == keys[k], ]
    observed <- if (!is.null(x$observed)) x$observed[x$observed$key == keys[k] & !is.na(x$observed$reaction_time), ] else NULL
    times <- c(fitted$reaction_time, observed$reaction_time)
    breaks <- pretty(range(times), 40)
    seen <- !is.null(observed) && nrow(observed) > 0
    fill <- grDevices::adjustcolor("#7890d8", 0.5)
    heights <- graphics::hist(fitted$reaction_time, breaks = breaks, plot = FALSE)$density
    if (seen) heights <- c(heights, graphics::hist(observed$reaction_time, breaks = breaks, plot = FALSE)$density)
    graphics::plot(NULL, xlim = range(breaks), ylim = c(0, max(heights)), main = paste("participant", keys[k]),
                   xlab = "reaction time", ylab = "density")
    if (seen)
      graphics::hist(observed$reaction_time, breaks = breaks, freq = FALSE, add = TRUE, col = fill, border = NA)
    graphics::hist(fitted$reaction_time, breaks = breaks, freq = FALSE, add = TRUE, col = NA, border = "red")
    graphics::legend("topright", c("observed", "fitted"), fill = c(fill, NA), border = c(NA, "red"), bty = "n")
    means <- tapply(fitted$reaction_time, fitted$reaction, mean)
    graphics::plot(as.numeric(names(means)), means, type = "l", col = "red", xlab = "reaction number",
                   ylab = "mean reaction time",
                   ylim = range(c(means, if (!is.null(observed)) tapply(observed$reaction_time, observed$reaction, mean))))
    if (seen) {
      by <- tapply(observed$reaction_time, observed$reaction, mean)
      graphics::lines(as.numeric(names(by)), by, col = "#27408b")
    }
    graphics::legend("topright", c("observed", "fitted"), col = c("#27408b", "red"), lty = 1, bty = "n")
  }
  invisible(x)
}

#' Fit many participants in parallel
#'
#' Fits each participant as a task of its own with `future.apply` on whatever `future::plan()`
#' is set: the same estimates as [fit()] with the same seed.
#'
#' @inheritParams fit
#' @param participant_column The column of participants: each is a task.
#' @param ... Further arguments of [fit()].
#' @return A `torvale_fit`, as [fit()] returns.
#' @examples
#' data <- rbind(cbind(participant = "p1", simulate(reactions = 50, series = 2, seed = 1)),
#'               cbind(participant = "p2", simulate(reactions = 50, series = 2, seed = 2)))
#' fit_many(data, seed = 3)$estimates[, c("participant", "A", "status")]
#' @export
fit_many <- function(data, ..., seed = NULL, participant_column = "participant") {
  if (is.null(seed)) seed <- .clock_seed()
  if (!is.data.frame(data) || !participant_column %in% names(data))
    return(fit(data, ..., seed = seed, participant_column = participant_column))
  key <- trimws(as.character(data[[participant_column]]))
  parts <- split(data, factor(key, levels = unique(key)))
  fits <- future.apply::future_lapply(parts, function(part) {
    fit(part, ..., seed = seed, threads = 1, participant_column = participant_column)
  }, future.seed = NULL)
  join <- function(name) do.call(rbind, c(lapply(fits, `[[`, name), make.row.names = FALSE))
  structure(list(estimates = join("estimates"), seed = seed, method = fits[[1]]$method,
                 reports = do.call(c, unname(lapply(fits, `[[`, "reports"))),
                 warnings = do.call(c, unname(lapply(fits, `[[`, "warnings"))),
                 success = all(vapply(fits, `[[`, TRUE, "success")), features = join("features"),
                 checks = join("checks"), profiles = join("profiles"), fitted_data = join("fitted_data"),
                 observed = join("observed")),
            class = "torvale_fit")
}
