/*
 * Asks about both descriptors, so redirecting either one gives false.
 */
#include "terminal/standard_streams.h"

#include <unistd.h>

bool standardStreamsAreTerminals() {
    return isatty(STDIN_FILENO) == 1 && isatty(STDOUT_FILENO) == 1;
}
