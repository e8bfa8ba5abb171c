// each_module.cpp - a command on modules: a panel of their gauges, a child each.
#include "app/cli/each_module.h"

#include "app/cli/option_table.h"
#include "app/cli/panel_command.h"

namespace panelhost {

int run_on_modules(Options& o)
{
    if (o.row->flags & own_window) return o.row->run(o);  // the window here, its engine the child
    return run_module_as_panel(o);
}

}  // namespace panelhost
