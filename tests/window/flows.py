"""Every flow by name; suites.cmake registers one CTest test per entry."""

import flows_access
import flows_catalog
import flows_customers
import flows_quotes
import flows_routes
import flows_shell

FLOWS = {}
for module in (flows_access, flows_shell, flows_catalog, flows_customers, flows_quotes, flows_routes):
    FLOWS.update(module.FLOWS)
