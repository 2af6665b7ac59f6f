/*
 * Drives a python3 HTTP peer from a temporary folder: Start launches the script on a docs folder
 * to serve and on a request log, Put writes into docs, and Requests and Count reparse that log on
 * every call. Until Start succeeds the port stays 0.
 */
#include "support/FeedServer.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace testsupport {

namespace {

// Lowers ASCII letters only; every other byte passes through unchanged.
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

}  // namespace

std::string HttpRequest::Header(const std::string& Name) const {
  const std::string want = Lower(Name) + ":";
  for (const auto& h : Headers)
    if (Lower(h.substr(0, want.size())) == want) {
      std::string v = h.substr(want.size());
      while (!v.empty() && v.front() == ' ') v.erase(0, 1);
      return v;
    }
  return {};
}

bool HttpRequest::HasHeader(const std::string& Name) const {
  const std::string want = Lower(Name) + ":";
  for (const auto& h : Headers)
    if (Lower(h.substr(0, want.size())) == want) return true;
  return false;
}

bool FeedServer::Start() {
  if (!FDir.isValid() || !HaveProgram("python3")) return false;
  const std::string dir = FDir.path().toStdString();
  (void)::mkdir((dir + "/docs").c_str(), 0700);
  FPort =
      StartServingProcess(FProc, {"python3", ScriptsDir() + "/feed-http-peer", dir + "/docs", dir + "/requests.log"});
  return FPort > 0;
}

std::string FeedServer::Url(const std::string& Path) const {
  return "http://127.0.0.1:" + std::to_string(FPort) + Path;
}

void FeedServer::Put(const std::string& Name, const std::string& Bytes) {
  const std::string path = FDir.path().toStdString() + "/docs/" + Name;
  // Writing aside and then renaming lets the server see either the old file or the whole new one,
  // never a partial write.
  const std::string tmp = path + ".part";
  {
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    f << Bytes;
  }
  std::rename(tmp.c_str(), path.c_str());
}

std::vector<HttpRequest> FeedServer::Requests() const {
  std::ifstream f(FDir.path().toStdString() + "/requests.log", std::ios::binary);
  std::vector<HttpRequest> r;
  std::string line;
  HttpRequest cur;
  bool open = false;
  // A blank line closes a request, the next line is its request line, and lines starting with "H "
  // are its headers. A request still open at the end of the log is not returned.
  while (std::getline(f, line)) {
    if (line.empty()) {
      if (open) r.push_back(cur);
      cur = {};
      open = false;
    } else if (!open) {
      cur.Line = line;
      open = true;
    } else if (line.rfind("H ", 0) == 0) {
      cur.Headers.push_back(line.substr(2));
    }
  }
  return r;
}

int FeedServer::Count(const std::string& Part) const {
  int n = 0;
  for (const auto& q : Requests())
    if (q.Line.find(Part) != std::string::npos) ++n;
  return n;
}

}  // namespace testsupport
