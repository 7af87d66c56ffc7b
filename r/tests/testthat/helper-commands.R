# The project's commands, where the tests are run from its build (TORVALE_BUILD_DIR).
command <- function(name) {
  build <- Sys.getenv("TORVALE_BUILD_DIR")
  path <- file.path(build, if (name == "torvale-sim") "sim" else "fit-cli", name)
  if (!nzchar(build) || !file.exists(path)) skip(paste(name, "is not built: set TORVALE_BUILD_DIR"))
  path
}

run <- function(name, ...) system2(command(name), c(...), stdout = TRUE)

# A real as its 17 significant digits: two reals print alike exactly when they are the same bits.
digits17 <- function(x) sprintf("%.17g", x)
