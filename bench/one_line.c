/* The least a program can do before its first screen: start, write one line, end. The line is
 * the opening screen's last text, so that the start-up benchmark waits for the same bytes. */
#include <unistd.h>

int main(void) {
    static const char text[] = "Hit <return> to continue...\n";
    return write(1, text, sizeof text - 1) == (ssize_t)(sizeof text - 1) ? 0 : 1;
}
