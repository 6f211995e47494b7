#!/usr/bin/env python3
"""The documents name only what the tree has. README.md, doc/*.md, the records of doc/records/
and the manual page's source, doc/ulmor.1.in, are read for the names they give, and each must
exist:

- a repository path (`scripts/test.sh`, `tests/e2e/`, `src/io/guarded_file.*`): a file or folder
  that git tracks. `*` and a placeholder such as `<arch>` match any run of characters. A path
  that is not found from the top of the tree may name the end of one (`e2e/model.cpp`, as in a
  text about tests/), and then must end a tracked path at a folder's edge;
- a bare file name of the tree's own kinds (`fault_test.cpp`, `test.sh`, `*_test.cpp`): the
  name of a tracked file, whatever its folder;
- a relative link ([text](building.md#tests)): a tracked file, taken from the document's folder,
  and when it has an #anchor, a heading of that document with that anchor, as GitHub makes it;
- a `ULMOR_*` name, wherever it stands: a word of some tracked file that is not a document
  (CMakeLists.txt, cmake/, scripts/, tests/, src/ ...), so that a document cannot keep an option
  or a variable that the code no longer has.

Where the names are taken from, so that ordinary prose never counts:

- Markdown: the words of code spans (`...`) and of fenced code blocks that look like a path:
  with a "/", a word that ends with one, whose last part has a lower-case extension, or whose
  first part is a top folder of the tree (a test's name, FailedOperation/RunCase.Native/Row, is
  none of these); without one, a word that ends with one of SOURCE_EXTENSIONS. Of a word
  "NAME=VALUE" the value counts (-DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake), and a leading
  "./" is dropped. Outside code only the targets of links count, and a word that starts with a
  top folder of the tree and a "/" (doc/architectures.md).
- The manual page: the words of every line but the comments (.\\"), with roff's escapes undone,
  by the rules of code above.

Names that are meant for the user's machine, or that a build makes, are no part of the tree:
EXEMPT lists them, each rule with its reason, and so does .gitignore (build*/, dist/, out/,
sample-out/). A new file counts once it is `git add`ed. Outside a git checkout (an unpacked
source archive) every file under the source folder stands for the tree, less any build folder in
it.

Usage: doc_names.py SOURCE_DIR [--list]   (--list also shows every name and what it counts as)
"""
import fnmatch
import glob
import os
import posixpath
import re
import subprocess
import sys

# The kinds of file the tree's own names end with, for a name given without a folder. Others,
# such as .txt, .exe or .o, are as often what a build, an install or a system has (README.txt,
# ulmor.exe, crt2.o) as a file of the tree.
SOURCE_EXTENSIONS = (".cpp", ".h", ".c", ".py", ".sh", ".cmake", ".md", ".in")

# Names that are no part of the tree, and why: a regular expression that the whole name matches.
# Files that .gitignore keeps out of the tree (build*/, dist/, out/, sample-out/) are left out as
# well: a build, a release or an example run makes them.
EXEMPT = [
    (r"[/~].*", "an absolute path, on the user's or the build machine (/usr/local, /dev/full)"),
    (r"\$\w+/.*", "a path under a shell variable's folder, on the user's machine ($PWD/...)"),
    (r".*\\.*|[A-Za-z]:.*", "a Windows path, on the Windows user's machine"),
    (r"[a-z]+://.*", "a web address"),
    (r"(bin|share)/.*", "inside an install prefix, a package or an archive (bin/ulmor)"),
    (r"@ULMOR_\w+@/.*", "under a folder that configure fills in for the install"),
    (r"out_dir/.*", "in the output folder that the user gives the tool (<out_dir> of its usage)"),
    (r"ulmor[-_](\d|<|X\.Y).*", "a release's or a package's file, which cpack or release.sh makes"),
]

# A code span ends at its closing backquote, and never runs past a blank line.
CODE_SPAN = re.compile(r"`((?:[^`\n]|\n(?![ \t]*\n))+)`")
LINK = re.compile(r"\]\(([^()\s]+)\)")
# A ULMOR_* name, also where an option gives it (-DULMOR_WERROR=ON).
ULMOR_NAME = re.compile(r"(?<![a-z0-9_])ULMOR_[A-Z0-9_]*[A-Z0-9](?!\w)")


def tree_files(source):
    """The files of the tree, relative to `source`: those git tracks in a checkout of it, else
    every file under it but .git and build folders (those holding a CMakeCache.txt)."""
    try:
        top = subprocess.run(["git", "-C", source, "rev-parse", "--show-toplevel"],
                             capture_output=True, text=True).stdout.strip()
    except FileNotFoundError:
        top = ""
    if top and os.path.realpath(top) == os.path.realpath(source):
        listing = subprocess.run(["git", "-C", source, "ls-files", "-z"], capture_output=True,
                                 text=True, check=True).stdout
        return [name for name in listing.split("\0")
                if name and os.path.isfile(os.path.join(source, name))]
    print(f"{os.path.realpath(source)} is not a git checkout: every file under it but build "
          "folders is the tree")
    found = []
    for folder, subfolders, names in os.walk(source):
        subfolders[:] = [name for name in subfolders if name != ".git"
                         and not os.path.exists(os.path.join(folder, name, "CMakeCache.txt"))]
        found += [os.path.relpath(os.path.join(folder, name), source) for name in names]
    return found


def ignored_patterns(source):
    """The patterns of .gitignore, as (anchored, pattern) with any trailing "/" dropped."""
    try:
        with open(os.path.join(source, ".gitignore"), encoding="utf-8") as file:
            lines = file.read().splitlines()
    except FileNotFoundError:
        return []
    patterns = []
    for line in lines:
        line = line.strip()
        if line and not line.startswith(("#", "!")):
            patterns.append((line.startswith("/"), line.strip("/")))
    return patterns


def is_ignored(name, patterns):
    parts = name.strip("/").split("/")
    for anchored, pattern in patterns:
        if anchored and fnmatch.fnmatchcase(parts[0], pattern):
            return True
        if not anchored and any(fnmatch.fnmatchcase(part, pattern) for part in parts):
            return True
    return False


def anchors(text):
    """The anchors GitHub gives the headings of a Markdown text."""
    found, seen = set(), {}
    for heading in re.findall(r"^#+\s+(.*?)\s*#*$", strip_fences(text), re.M):
        slug = re.sub(r"[^\w\- ]", "", heading.replace("`", "").lower()).replace(" ", "-")
        count = seen.get(slug, 0)
        seen[slug] = count + 1
        found.add(slug if count == 0 else f"{slug}-{count}")
    return found


def strip_fences(text):
    """The text with its fenced code blocks blanked, lines kept."""
    return re.sub(r"^[ \t]*```.*?^[ \t]*```[^\n]*$", lambda block: "\n" * block.group().count("\n"),
                  text, flags=re.M | re.S)


def words(text):
    """The words of a piece of code, with quotes, brackets and closing punctuation taken off."""
    # A placeholder is one word, blanks and all (<hash of the build directory>).
    text = re.sub(r"<[^<>\n]*>", lambda placeholder: placeholder.group().replace(" ", "_"), text)
    for word in text.split():
        word = word.split("=")[-1]
        word = word.strip("\"'`()[]{},;").rstrip(".:")
        if word.startswith("./"):
            word = word[2:]
        if word:
            yield word


def markdown_names(text, top_folders):
    """(line, name, kind) for the names of a Markdown document."""
    lines = text.split("\n")
    fenced = False
    for number, line in enumerate(lines, 1):
        if line.lstrip().startswith("```"):
            fenced = not fenced
            continue
        if fenced:
            for word in words(line):
                yield number, word, "code"
    prose = strip_fences(text)
    line_of = line_finder(prose)
    for span in re.finditer(CODE_SPAN, prose):
        for word in words(span.group(1)):
            yield line_of(span.start()), word, "code"
    # What is left: the prose, with code spans and link targets blanked, lines kept.
    plain = re.sub(CODE_SPAN, blank, prose)
    for link in re.finditer(LINK, plain):
        yield line_of(link.start()), link.group(1), "link"
    plain = re.sub(LINK, blank, plain)
    for word in re.finditer(r"[^\s()\[\]`\"',;]+", plain):
        name = word.group().rstrip(".:")
        if "/" in name and name.split("/")[0] in top_folders:
            yield line_of(word.start()), name, "prose"


def blank(match):
    return re.sub(r"[^\n]", " ", match.group())


def man_names(text):
    """(line, name, kind) for the names of the manual page's source."""
    for number, line in enumerate(text.split("\n"), 1):
        if line.startswith('.\\"'):
            continue
        line = re.sub(r"\\f[BIRP]|\\&", "", line).replace("\\-", "-").replace("\\e", "\\")
        if line.startswith("."):
            line = line.split(None, 1)[1] if " " in line else ""
        for word in words(line):
            yield number, word, "code"


def line_finder(text):
    def line_of(offset):
        return text.count("\n", 0, offset) + 1
    return line_of


def looks_like_path(name, top_folders):
    if "/" in name:
        last = name.rstrip("/").split("/")[-1]
        return (name.endswith("/") or re.search(r"\.[a-z0-9]+$", last) is not None
                or name.split("/")[0] in top_folders)
    return name.endswith(SOURCE_EXTENSIONS) or name.endswith(".*")


def pattern_of(name):
    """A name as an fnmatch pattern: placeholders such as <arch> match anything, as * does."""
    return re.sub(r"<[^<>]*>", "*", name)


def in_tree(name, files, folders):
    """True when `name`, a path relative to the top of the tree, is a tracked file or folder,
    or the end of one."""
    name = posixpath.normpath(name)
    pattern = pattern_of(name)
    every = files | folders
    if "*" in pattern or "?" in pattern:
        return any(fnmatch.fnmatchcase(path, pattern)
                   or fnmatch.fnmatchcase(path, "*/" + pattern) for path in every)
    return name in every or any(path.endswith("/" + name) for path in every)


def bare_in_tree(name, files):
    pattern = pattern_of(name)
    return any(fnmatch.fnmatchcase(posixpath.basename(path), pattern) for path in files)


def exemption(name, ignored):
    if is_ignored(name, ignored):
        return "left out of the tree by .gitignore: made by a build, a release or a run"
    for pattern, reason in EXEMPT:
        if re.fullmatch(pattern, name):
            return reason
    return None


def check_link(page, target, files, folders, texts):
    """The fault of a relative link from `page` to `target`, or None."""
    if re.match(r"[a-z]+:", target):
        return None
    path, _, anchor = target.partition("#")
    path = posixpath.normpath(posixpath.join(posixpath.dirname(page), path)) if path else page
    if path not in files and path not in folders:
        return f"links to {target}, and there is no {path}"
    if anchor and path.endswith(".md"):
        if path not in texts:
            with open(path, encoding="utf-8") as file:
                texts[path] = file.read()
        if anchor not in anchors(texts[path]):
            return f"links to {target}, and {path} has no heading with the anchor #{anchor}"
    return None


def main():
    source = sys.argv[1]
    # --list: every name taken, and what the check made of it.
    listing = sys.argv[2:] == ["--list"]
    os.chdir(source)
    files = set(tree_files("."))
    if not files:
        print(f"no files found in {source}")
        return 1
    folders = set()
    for path in files:
        while "/" in path:
            path = posixpath.dirname(path)
            folders.add(path)
    top_folders = {path for path in folders if "/" not in path}
    pages = (["README.md"] + sorted(glob.glob("doc/*.md")) + sorted(glob.glob("doc/records/*.md"))
             + ["doc/ulmor.1.in"])
    ignored = ignored_patterns(".")

    # The words of every tracked file that is not a document, for the ULMOR_* names.
    code_words = set()
    for path in files:
        if path.endswith(".md") or path in pages:
            continue
        with open(path, "rb") as file:
            code_words.update(re.findall(ULMOR_NAME, file.read().decode("utf-8", "replace")))

    faults = []
    texts = {}
    counted = 0
    for page in pages:
        with open(page, encoding="utf-8") as file:
            text = texts[page] = file.read()
        for match in re.finditer(ULMOR_NAME, text):
            counted += 1
            if match.group() not in code_words:
                line = text.count("\n", 0, match.start()) + 1
                faults.append(f"{page}:{line}: {match.group()} is in no file of the tree but "
                              "the documents")
        names = man_names(text) if page.endswith(".in") else markdown_names(text, top_folders)
        for line, name, kind in names:
            if kind == "link":
                counted += 1
                fault = check_link(page, name, files, folders, texts)
                if fault:
                    faults.append(f"{page}:{line}: {fault}")
                continue
            if not looks_like_path(name, top_folders):
                continue
            reason = exemption(name, ignored)
            if listing:
                print(f"{page}:{line}: {name}: {reason or 'in the tree'}")
            if reason:
                continue
            counted += 1
            found = in_tree(name, files, folders) if "/" in name else bare_in_tree(name, files)
            if not found:
                faults.append(f"{page}:{line}: names {name}, which the tree does not have")
    print(f"{len(pages)} documents name {counted} paths, links and ULMOR_* names")
    for fault in faults:
        print(fault)
    if faults:
        print("A new file counts once it is git added. A name that is meant for the user's "
              "machine, or that a build makes, goes to EXEMPT in tests/checks/doc_names.py, with "
              "its reason.")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
