// The common root of the objects that are passed as an event's Sender.
#pragma once

class TObject {
 public:
  virtual ~TObject() = default;
};
