// service_table.h - the panel services this host offers: one row per service.
//
// Each row is the entry number and the PanelServices field (gauge_frame.h) of one service; the
// HostServices member of the same name implements it. host_services.cpp builds the table the module
// receives from these rows alone, checks each entry number against the field's offset and names
// the service a line is about ("serving lookup_var") from the same rows.
// Every other entry of the table is a trap that refuses the call.
#pragma once

#define PANELHOST_SERVICES(X)        \
    X(24, element_list_query)        \
    X(25, element_list_install)      \
    X(26, element_list_initialize)   \
    X(27, element_list_update)       \
    X(28, element_list_generate)     \
    X(29, element_list_plot)         \
    X(31, element_list_kill)         \
    X(32, mouse_list_install)        \
    X(33, mouse_list_register)       \
    X(34, mouse_list_unregister)     \
    X(38, initialize_var)            \
    X(40, lookup_var)
