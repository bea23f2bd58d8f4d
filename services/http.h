// The client's own HTTP traffic: the requests (http_request.h), the header
// lines they read (http_headers.h) and the resumable downloads
// (http_download.h).
#pragma once

#include "services/http_download.h"
#include "services/http_headers.h"
#include "services/http_request.h"
