"""Reading back what the stand-in holds, over the same JSON-RPC a client uses."""

import http.cookiejar
import json
import urllib.request

from window_session import DEADLINE


class OdooReader:
    def __init__(self, base_url, db="demo", login="demo", password="demo"):
        self.base_url = base_url
        self._id = 0
        self._opener = urllib.request.build_opener(urllib.request.HTTPCookieProcessor(http.cookiejar.CookieJar()))
        self._call("/web/session/authenticate", {"db": db, "login": login, "password": password})

    def _call(self, path, params):
        self._id += 1
        body = json.dumps({"jsonrpc": "2.0", "method": "call", "params": params, "id": self._id}).encode()
        request = urllib.request.Request(self.base_url + path, body, {"Content-Type": "application/json"})
        with self._opener.open(request, timeout=DEADLINE) as answer:
            reply = json.loads(answer.read().decode("utf-8"))
        if "error" in reply:
            raise RuntimeError(f"{path}: {reply['error']}")
        return reply["result"]

    def call(self, model, method, args=None, kwargs=None):
        return self._call(f"/web/dataset/call_kw/{model}/{method}",
                          {"model": model, "method": method, "args": args or [], "kwargs": kwargs or {}})

    def search_read(self, model, domain, fields, order=None, limit=None):
        kwargs = {"domain": domain, "fields": fields}
        if order:
            kwargs["order"] = order
        if limit:
            kwargs["limit"] = limit
        return self.call(model, "search_read", [], kwargs)

    def newest(self, model, fields, domain=None):
        rows = self.search_read(model, domain or [], fields, order="id desc", limit=1)
        return rows[0] if rows else None
