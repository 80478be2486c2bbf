// SPDX-License-Identifier: MIT
#include "groupconf.hpp"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nodepart/text/files.hpp>
#include <nodepart/text/place.hpp>
#include <nodepart/text/python.hpp>
#include <nodepart/text/shown.hpp>
#include <nodepart/text/utf8.hpp>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <memory>
#include <set>
#include <utility>

#include "ini.hpp"
#include "words.hpp"
#include "yaml_groups.hpp"

namespace nodepart::groupconf {

namespace {

constexpr std::string_view kMain = "Main";
constexpr double kDefaultCacheTime = 3600;

// An error of the configuration at `where`.
errors::Error Located(const text::Place& where, std::string_view cause) {
  return text::PlacedError(ErrBadGroupsConf, where, cause);
}

// Where an option was set: the line of its key.
text::Place PlaceOf(const IniValue& value) { return text::Place{value.file, value.line}; }

using text::Quoted;

// os.path.dirname.
std::string DirName(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  std::string_view head = path.substr(0, slash + 1);
  if (head.find_first_not_of('/') != std::string_view::npos) {
    while (head.ends_with('/')) head.remove_suffix(1);
  }
  return std::string(head);
}

// os.path.expanduser of "~/rest".
std::string InHome(const Environment& environment, std::string_view rest) {
  if (!environment.home) return "~/" + std::string(rest);
  std::string_view home = *environment.home;
  while (home.ends_with('/')) home.remove_suffix(1);
  return std::string(home) + "/" + std::string(rest);
}

// Sets `text` to the INI file at `path`, or to none when it is passed over, as configparser
// passes over a file it cannot open or read (missing, unreadable, a directory). A file that is
// no regular file or is too large fails the load: it would block the read or never end.
std::optional<errors::Error> ReadIni(const std::string& path, std::optional<std::string>& text) {
  std::string read;
  if (auto err = text::ReadFile(path, read)) {
    text.reset();
    const bool fails = err->HasCause(text::ErrNotRegularFile) || err->HasCause(text::ErrTooLarge);
    return fails ? err : std::nullopt;
  }
  text = std::move(read);
  return std::nullopt;
}

// The entries of `dir` whose names end with `suffix` and do not start with '.', as
// glob('DIR/*SUFFIX') gives them, sorted.
std::vector<std::string> Matching(const std::string& dir, std::string_view suffix) {
  std::vector<std::string> names;
  DIR* handle = ::opendir(dir.c_str());
  if (handle == nullptr) return names;
  while (const dirent* entry = ::readdir(handle)) {
    const std::string_view name = entry->d_name;
    if (name.starts_with('.') || !name.ends_with(suffix)) continue;
    names.emplace_back(name);
  }
  ::closedir(handle);
  std::sort(names.begin(), names.end());
  std::vector<std::string> paths;
  paths.reserve(names.size());
  for (const std::string& name : names) paths.push_back(JoinPath(dir, name));
  return paths;
}

// Adds `source` to `resolver`; a name already held is "WHERE: group source "NAME" defined twice".
std::optional<errors::Error> AddSource(std::unique_ptr<nodesets::SourceBackend> source,
                                       const text::Place& where,
                                       nodesets::GroupResolver& resolver) {
  const std::string name(source->Name());
  if (auto err = resolver.AddSource(std::move(source))) {
    return text::PlacedError(nodesets::ErrSourceCollision, where,
                             "group source " + Quoted(name) + " defined twice");
  }
  return std::nullopt;
}

// Reads the YAML group file `file` and adds its sources to `resolver`.
std::optional<errors::Error> AddYamlFile(const std::string& file,
                                         nodesets::GroupResolver& resolver) {
  std::string text;
  if (auto err = text::ReadFile(file, text)) return err;
  std::vector<YamlSource> sources;
  if (auto err = ReadYamlGroups(text, file, sources)) return err;
  for (YamlSource& yaml : sources) {
    auto source = std::make_unique<nodesets::GroupSource>(yaml.name);
    for (auto& [group, nodes] : yaml.groups) {
      if (yaml.hasAll && group == "all") source->SetAll(nodes);
      source->SetGroup(std::move(group), std::move(nodes));
    }
    if (auto err = AddSource(std::move(source), text::Place{file}, resolver)) return err;
  }
  return std::nullopt;
}

class Loader {
 public:
  Loader(const Config& where, nodesets::GroupResolver& resolver)
      : where_(where), resolver_(resolver) {}

  [[nodiscard]] std::optional<errors::Error> Load() {
    std::vector<std::string> paths;
    if (where_.groupsconf) {
      paths.push_back(*where_.groupsconf);
    } else {
      paths = SearchPaths(where_.environment);
    }
    std::optional<std::string> last;
    for (const std::string& path : paths) {
      std::optional<std::string> text;
      if (auto err = ReadIni(path, text)) return err;
      if (!text) continue;
      if (auto err = config_.Read(*text, path)) return err;
      last = path;
    }
    if (!last) return std::nullopt;
    const std::string cfgdir = DirName(*last);
    if (auto err = Directories(cfgdir, true)) return err;
    if (auto err = Directories(cfgdir, false)) return err;
    if (auto err = SourcesOf(config_, cfgdir)) return err;
    return Default();
  }

 private:
  // The words of Main's `option`, none when Main or the option is missing; `where` is the place
  // of the option.
  [[nodiscard]] std::optional<errors::Error> MainWords(std::string_view option,
                                                       std::vector<std::string>& out,
                                                       text::Place& where) const {
    out.clear();
    const IniValue* raw = config_.Raw(kMain, option);
    if (raw == nullptr) return std::nullopt;
    where = PlaceOf(*raw);
    std::string value;
    if (auto err = config_.Interpolated(kMain, option, value)) return err;
    if (auto err = SplitWords(value, out)) {
      return text::PlacedError(err->CauseOr(ErrBadGroupsConf), where,
                               "[Main] " + std::string(option) + ": " + std::string(err->text()));
    }
    return std::nullopt;
  }

  // Main's confdir (`conf`) or autodir directories, each read once.
  [[nodiscard]] std::optional<errors::Error> Directories(const std::string& cfgdir, bool conf) {
    const std::string_view option = !conf                                        ? "autodir"
                                    : config_.Raw(kMain, "groupsdir") != nullptr ? "groupsdir"
                                                                                 : "confdir";
    std::vector<std::string> words;
    text::Place where;
    if (auto err = MainWords(option, words, where)) return err;
    std::set<std::string> seen;
    for (const std::string& word : words) {
      const std::array<Substitution, 1> values{Substitution{"CFGDIR", cfgdir}};
      const std::string dir = NormalizePath(Substitute(word, values));
      if (!seen.insert(dir).second) continue;
      // As os.path.exists: a name holding a NUL byte names no file (the system would read a
      // shorter name).
      if (dir.find('\0') != std::string::npos) continue;
      struct stat info {};
      if (::stat(dir.c_str(), &info) != 0) continue;  // as os.path.exists: passed over
      if (!S_ISDIR(info.st_mode)) {
        return Located(where, "[Main] " + std::string(option) + " " + dir + " is not a directory");
      }
      if (conf) {
        for (const std::string& file : Matching(dir, ".conf")) {
          std::optional<std::string> text;
          if (auto err = ReadIni(file, text)) return err;
          if (!text) continue;
          IniConfig part;
          if (auto err = part.Read(*text, file)) return err;
          if (auto err = SourcesOf(part, dir)) return err;
        }
      } else {
        for (const std::string& file : Matching(dir, ".yaml")) {
          if (auto err = YamlFile(file)) return err;
        }
      }
    }
    return std::nullopt;
  }

  [[nodiscard]] std::optional<errors::Error> YamlFile(const std::string& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
      return Located(text::Place{file}, "is a directory");
    }
    // ClusterShell skips the files it may not read, and stops at any other failure.
    if (::access(file.c_str(), R_OK) != 0 && (errno == EACCES || errno == EPERM)) {
      return std::nullopt;
    }
    return AddYamlFile(file, resolver_);
  }

  [[nodiscard]] std::optional<errors::Error> Add(std::unique_ptr<nodesets::SourceBackend> source,
                                                 const text::Place& where) {
    return AddSource(std::move(source), where, resolver_);
  }

  // The sources of `cfg`'s sections, with `cfgdir` as their $CFGDIR.
  [[nodiscard]] std::optional<errors::Error> SourcesOf(const IniConfig& cfg,
                                                       const std::string& cfgdir) {
    for (const std::string& section : cfg.Sections()) {
      const text::Place where = cfg.Header(section);
      std::size_t start = 0;
      while (start <= section.size()) {
        std::size_t comma = section.find(',', start);
        if (comma == std::string::npos) comma = section.size();
        std::string name = section.substr(start, comma - start);
        start = comma + 1;
        if (name == kMain) continue;
        const IniValue* map = cfg.Raw(section, "map");
        const IniValue* mapall = cfg.Raw(section, "mapall");
        if (map == nullptr && mapall == nullptr) {
          return Located(where, "section [" + section + "] has no map");
        }
        UpcallCommands commands{map == nullptr ? "" : map->text, {}, {}, {}};
        if (map != nullptr) commands.places.map = PlaceOf(*map);
        const auto optional = [&](std::string_view option,
                                  text::Place& where) -> std::optional<std::string> {
          const IniValue* value = cfg.Raw(section, option);
          if (value == nullptr || value->text.empty()) return std::nullopt;
          where = PlaceOf(*value);
          return value->text;
        };
        commands.all = optional("all", commands.places.all);
        commands.list = optional("list", commands.places.list);
        commands.reverse = optional("reverse", commands.places.reverse);
        commands.mapall = optional("mapall", commands.places.mapall);
        double cacheTime = kDefaultCacheTime;
        if (const IniValue* value = cfg.Raw(section, "cache_time")) {
          const std::optional<double> parsed = text::PythonFloat(value->text);
          if (!parsed) {
            return Located(PlaceOf(*value),
                           "cache_time " + Quoted(value->text) + " is not a number");
          }
          cacheTime = *parsed;
        }
        std::optional<PersistentCache> persistent;
        if (auto err = Persistent(cfg, section, cfgdir, persistent)) return err;
        auto source =
            std::make_unique<UpcallSource>(std::move(name), std::move(commands), cfgdir, cacheTime,
                                           where_.upcalls, std::move(persistent));
        if (auto err = Add(std::move(source), where)) return err;
      }
    }
    return std::nullopt;
  }

  // The cache across runs of a section that asks for one (persistent_cache, a key nodeset does
  // not read): none without it, or with no cache directory to be had.
  [[nodiscard]] std::optional<errors::Error> Persistent(const IniConfig& cfg,
                                                        const std::string& section,
                                                        const std::string& cfgdir,
                                                        std::optional<PersistentCache>& out) const {
    out.reset();
    const IniValue* raw = cfg.Raw(section, "persistent_cache");
    if (raw == nullptr) return std::nullopt;
    // As configparser's getboolean().
    std::string word = raw->text;
    std::transform(word.begin(), word.end(), word.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
    const bool on = word == "1" || word == "yes" || word == "true" || word == "on";
    if (!on && word != "0" && word != "no" && word != "false" && word != "off") {
      return Located(PlaceOf(*raw), "persistent_cache " + Quoted(raw->text) + " is not a boolean");
    }
    if (!on) return std::nullopt;
    const std::optional<std::string> dir =
        CacheDirectory(where_.environment.xdgCacheHome, where_.environment.home);
    if (!dir) return std::nullopt;
    // The configuration an answer comes from: the file of the section and every option that
    // shapes a query, each with its length so that no two read alike.
    std::string configuration;
    const auto add = [&](std::string_view field) {
      configuration += std::to_string(field.size()) + ":" + std::string(field) + "\n";
    };
    add(cfg.Header(section).file);
    add(cfgdir);
    for (const std::string_view option :
         {"map", "mapall", "all", "list", "reverse", "cache_time"}) {
      const IniValue* value = cfg.Raw(section, option);
      add(option);
      add(value == nullptr ? "-" : "=" + value->text);
    }
    out = PersistentCache{UpcallCache(*dir, where_.upcalls.maxOutput), std::move(configuration)};
    return std::nullopt;
  }

  [[nodiscard]] std::optional<errors::Error> Default() {
    const IniValue* raw = config_.Raw(kMain, "default");
    if (raw == nullptr) return std::nullopt;
    std::string name;
    if (auto err = config_.Interpolated(kMain, "default", name)) return err;
    if (name.empty()) return std::nullopt;  // the first source stays the default
    if (resolver_.SetDefault(name)) {
      return Located(PlaceOf(*raw), "default group source not found: " + Quoted(name));
    }
    return std::nullopt;
  }

  const Config& where_;
  nodesets::GroupResolver& resolver_;
  IniConfig config_;
};

}  // namespace

Environment Environment::FromProcess(const std::string& passwdFile) {
  Environment environment;
  // NOLINTBEGIN(concurrency-mt-unsafe): read once, before any thread of ours starts.
  if (const char* home = std::getenv("HOME")) {
    environment.home = home;
  } else if (std::string passwd; !text::ReadFile(passwdFile, passwd)) {
    environment.home = HomeInPasswd(passwd, ::getuid());
  }
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME")) environment.xdgConfigHome = xdg;
  if (const char* dir = std::getenv("CLUSTERSHELL_CFGDIR")) environment.clustershellCfgdir = dir;
  if (const char* cache = std::getenv("XDG_CACHE_HOME")) environment.xdgCacheHome = cache;
  // NOLINTEND(concurrency-mt-unsafe)
  return environment;
}

std::optional<std::string> HomeInPasswd(std::string_view passwdText, unsigned long uid) {
  while (!passwdText.empty()) {
    const std::size_t end = std::min(passwdText.find('\n'), passwdText.size());
    std::string_view line = passwdText.substr(0, end);
    passwdText.remove_prefix(std::min(end + 1, passwdText.size()));
    // name:password:uid:gid:gecos:home:shell; any other line (a NIS "+" entry) is skipped.
    if (std::count(line.begin(), line.end(), ':') != 6) continue;
    std::array<std::string_view, 7> fields{};
    for (std::string_view& field : fields) {
      const std::size_t colon = std::min(line.find(':'), line.size());
      field = line.substr(0, colon);
      line.remove_prefix(std::min(colon + 1, line.size()));
    }
    const std::string_view id = fields[2];
    unsigned long value = 0;
    const auto [rest, failure] = std::from_chars(id.data(), id.data() + id.size(), value);
    if (!id.empty() && failure == std::errc{} && rest == id.data() + id.size() && value == uid) {
      return std::string(fields[5]);
    }
  }
  return std::nullopt;
}

std::vector<std::string> SearchPaths(const Environment& environment) {
  constexpr std::string_view kName = "groups.conf";
  std::vector<std::string> paths{
      JoinPath(environment.systemDir, kName),
      InHome(environment, ".local/etc/clustershell/groups.conf"),
      JoinPath(JoinPath(environment.prefix, "etc/clustershell"), kName),
      JoinPath(JoinPath(environment.xdgConfigHome ? *environment.xdgConfigHome
                                                  : InHome(environment, ".config"),
                        "clustershell"),
               kName)};
  if (environment.clustershellCfgdir) {
    paths.push_back(JoinPath(*environment.clustershellCfgdir, kName));
  }
  return paths;
}

std::optional<errors::Error> LoadGroupFiles(std::span<const std::string> paths,
                                            nodesets::GroupResolver& out) {
  nodesets::GroupResolver resolver;
  for (const std::string& path : paths) {
    if (auto err = AddYamlFile(path, resolver)) return err;
  }
  out = std::move(resolver);
  return std::nullopt;
}

std::optional<errors::Error> LoadResolver(const Config& where, nodesets::GroupResolver& out) {
  nodesets::GroupResolver resolver;
  Loader loader(where, resolver);
  if (auto err = loader.Load()) return err;
  out = std::move(resolver);
  return std::nullopt;
}

}  // namespace nodepart::groupconf
