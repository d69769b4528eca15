// Linked into a program of the tests whose output is compared with another system's byte for
// byte: its standard output in binary mode from before main on, so that a line ends in LF
// alone, not in text mode's CR LF.
#include <fcntl.h>
#include <io.h>

#include <cstdio>

namespace {

const int binaryOutput = _setmode(_fileno(stdout), _O_BINARY);

}  // namespace
