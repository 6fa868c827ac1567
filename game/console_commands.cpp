// Running one console line: chat to the race server, or a "/" command.
#include "game/console.h"

int console_command(const char *line)
{
    (void)line;
    return 0;
}
