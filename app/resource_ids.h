// Resource ids of kts.exe, shared by the resource script and the code.
#pragma once

#define APP_ICON_ID 101
#define SKIN_ZIP_RESOURCE_ID 113
#define PLUGIN_CONTROL_RESOURCE_ID 115
// The publisher's public keys of a signed release (absent when unsigned).
#define PUBLISHER_KEYS_RESOURCE_ID 117
