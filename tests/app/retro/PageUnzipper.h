#pragma once

// The Retro page's own reading of a skin archive, for tests: the unzipper inside the pinned player
// bundle (the copy the page loads), run in node in a context of a browser's globals (no Buffer, no
// process, no setImmediate), asked for each file as the player asks for it: the last entry whose
// name matches its pattern (the first, for the playlist's text file).

#include <QByteArray>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <map>
#include <optional>
#include <vector>

namespace ombrix::testing {

// The script: argv is the bundle, then pairs of an archive's path and a file of queries, one a
// line ("PLEDIT (png|bmp)"); prints one JSON object an archive, each query's bytes in base64 (null
// for none), written out of what the context's unzipper returned. The unzipper is the bundle's copy
// of its module table, cut out at its own start and end and run as the bundle runs it.
inline constexpr char kPageUnzipperScript[] = R"JS(
'use strict';
const fs = require('fs');
const vm = require('vm');
const [bundlePath, ...rest] = process.argv.slice(2);
const src = fs.readFileSync(bundlePath, 'utf8');
const head = /var (\w+)=\{exports:\{\}\};!function\((\w+)\)\{\2\.exports=function/.exec(src);
if (!head) throw new Error('no unzipper module in the bundle');
const moduleName = head[1];
const tail = '(10)}(' + moduleName + ')';
const end = src.indexOf(tail, head.index) + tail.length;
const body = src.slice(head.index, end);
if (!body.includes('.version="3.10.1"')) throw new Error('not the pinned unzipper');
// The module refers to the bundle's "require" stand-in and its global object by these names.
const context = vm.createContext({setTimeout, clearTimeout});
const unzipper = vm.runInContext(
    '(function(a, e) {' + body + '; return ' + moduleName + '.exports; })(undefined, this)',
    context);
const allocate = vm.runInContext('(size) => new Uint8Array(size)', context);
(async () => {
  for (let i = 0; i + 1 < rest.length; i += 2) {
    const bytes = fs.readFileSync(rest[i]);
    const input = allocate(bytes.length);
    input.set(bytes);
    const zip = await unzipper.loadAsync(input);
    const out = {};
    for (const line of fs.readFileSync(rest[i + 1], 'utf8').split('\n')) {
      if (!line) continue;
      const [base, ext] = line.split(' ');
      const files = zip.file(new RegExp(`^(.*[/\\\\])?${base}.(${ext})$`, 'i'));
      const file = base === 'PLEDIT' && ext === 'txt' ? files[0] : files[files.length - 1];
      const data = file ? await file.async('uint8array') : null;
      out[line] = data ? Buffer.from(data.buffer, data.byteOffset, data.length).toString('base64')
                       : null;
    }
    process.stdout.write(JSON.stringify(out) + '\n');
  }
})().catch((error) => { console.error(error); process.exit(1); });
)JS";

// What the page finds in each archive for each query ("BASE ext-pattern"): the file's bytes, or
// none. Empty when node or the bundle is missing, or the script fails (its error in `error`).
using PageFiles = std::map<QByteArray, std::optional<QByteArray>>;
inline std::vector<PageFiles> pageUnzip(const QString& bundle,
                                        const std::vector<QByteArray>& archives,
                                        const std::vector<QByteArray>& queries, QString* error) {
  const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
  QTemporaryDir dir;
  if (node.isEmpty() || !QFile::exists(bundle) || !dir.isValid()) {
    *error = QStringLiteral("no node or no bundle");
    return {};
  }
  const auto write = [&](const QString& name, const QByteArray& bytes) {
    QFile f(dir.filePath(name));
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
  };
  QStringList arguments = {dir.filePath(QStringLiteral("unzip.js")), bundle};
  write(QStringLiteral("unzip.js"), kPageUnzipperScript);
  write(QStringLiteral("queries"), QByteArrayList(queries.begin(), queries.end()).join('\n'));
  for (size_t i = 0; i < archives.size(); ++i) {
    const QString name = QStringLiteral("archive-%1.zip").arg(i);
    write(name, archives[i]);
    arguments << dir.filePath(name) << dir.filePath(QStringLiteral("queries"));
  }
  QProcess process;
  process.start(node, arguments);
  if (!process.waitForFinished(120'000) || process.exitCode() != 0) {
    *error = QString::fromUtf8(process.readAllStandardError());
    return {};
  }
  std::vector<PageFiles> found;
  for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
    if (line.isEmpty()) {
      continue;
    }
    const QJsonObject object = QJsonDocument::fromJson(line).object();
    PageFiles files;
    for (auto it = object.begin(); it != object.end(); ++it) {
      if (it.value().isNull()) {
        files[it.key().toUtf8()] = std::nullopt;
        continue;
      }
      files[it.key().toUtf8()] = QByteArray::fromBase64(it.value().toString().toLatin1());
    }
    found.push_back(std::move(files));
  }
  return found;
}

}  // namespace ombrix::testing
