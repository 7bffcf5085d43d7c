// The firmware's command reader built for the host: its C reads as C++.
#include "command.c"
