#pragma once

// Puts every setting and table of the configuration store back to its state
// at program start.
void reset_config_store();
