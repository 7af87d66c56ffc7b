#!/usr/bin/env Rscript
# Writes the trials of one participant of rtdists' rr98 (brightness discrimination, Ratcliff and
# Rouder 1998) to standard output as the CSV torvale-fit reads: a series per block, in trial
# order; the trials the data set leaves out (the first of each block, the first 20 of a session)
# are the gaps in the trial numbers, and those it flags as outliers keep their row with NA.
# Usage: Rscript examples/rr98-export.R PARTICIPANT INSTRUCTION SESSIONS > file.csv
#   e.g. Rscript examples/rr98-export.R jf accuracy 2:3
args <- commandArgs(trailingOnly = TRUE)
if (length(args) != 3)
    stop("usage: rr98-export.R PARTICIPANT INSTRUCTION SESSIONS (for instance jf accuracy 2:3)")
sessions <- eval(parse(text = args[3]))
data("rr98", package = "rtdists")
d <- rr98[rr98$id == args[1] & rr98$instruction == args[2] & rr98$session %in% sessions, ]
if (nrow(d) == 0)
    stop("no trials of ", args[1], " under ", args[2], " in sessions ", args[3])
d <- d[order(d$session, d$block, d$trial), ]
out <- data.frame(participant = d$id, series = paste0(d$session, "-", d$block), trial = d$trial,
                  reaction_time = ifelse(d$outlier, NA, d$rt), correct = as.integer(d$correct))
write.csv(out, stdout(), row.names = FALSE, quote = FALSE, na = "NA")
