#pragma once

#include "text/types.h"

namespace qm::http {

// The text WebRequest returns for a response body: the body up to its first zero byte,
// unless an HTML meta tag in its first 1024 bytes names a character set other than
// "gbk" or "gb2312" (exact, lower case); then the whole body decoded from that set
// into GBK. A set the converter does not know leaves the undecoded text.
text::Text DecodeResponseText(const text::Bytes& body);

}  // namespace qm::http
