// Only the shell draws.
#include <gtk/gtk.h>
