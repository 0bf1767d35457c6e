#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause
"""Checks every internal link of a built site: each href and src that is not
an external URL must name a file of the site, and its #fragment an id (or
name) in that file.
  check_links.py SITE_DIR
"""
import html.parser
import os
import sys
import urllib.parse


class Page(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.links, self.ids = [], set()

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        for key in ("id", "name"):
            if a.get(key):
                self.ids.add(a[key])
        for key in ("href", "src"):
            if a.get(key) is not None and not (tag == "link" and key == "href" and
                                                a.get("rel") in ("canonical", "alternate")):
                self.links.append((self.getpos()[0], a[key]))


def main(site):
    pages = {}
    for root, _, names in os.walk(site):
        for n in names:
            if n.endswith(".html"):
                p = Page()
                with open(os.path.join(root, n), encoding="utf-8", errors="replace") as f:
                    p.feed(f.read())
                pages[os.path.normpath(os.path.join(root, n))] = p
    bad = 0
    for path, page in sorted(pages.items()):
        for line, link in page.links:
            url = urllib.parse.urlsplit(link)
            if url.scheme or url.netloc or link.startswith(("mailto:", "javascript:", "data:")):
                continue
            # A path from the root (the 404 page's) is read from the site's root.
            base = site if url.path.startswith("/") else os.path.dirname(path)
            target = path if not url.path else os.path.normpath(
                os.path.join(base, urllib.parse.unquote(url.path).lstrip("/")))
            if os.path.isdir(target):
                target = os.path.join(target, "index.html")
            where = f"{os.path.relpath(path, site)}:{line}"
            if not os.path.exists(target):
                print(f"{where}: {link}: no such file")
                bad += 1
            elif url.fragment and target in pages and url.fragment not in pages[target].ids:
                print(f"{where}: {link}: no #{url.fragment} in {os.path.relpath(target, site)}")
                bad += 1
    print(f"{len(pages)} pages, {sum(len(p.links) for p in pages.values())} links, {bad} broken")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
