"""Uploads test objects to the loopback S3 and Azure Blob emulators (the client under test only reads).

  cloud_put.py s3 ENDPOINT ACCESS SECRET BUCKET [KEY=FILE | KEY= ...]    creates the bucket, then puts
  cloud_put.py azure ENDPOINT ACCOUNT KEY CAFILE CONTAINER [BLOB=FILE ...] creates the container, then puts
A "KEY=" without a file uploads an empty object. Names are taken as they are (UTF-8).
"""
import base64, datetime, hashlib, hmac, http.client, ssl, sys, urllib.parse


def q(text, safe="-_.~"):
    return urllib.parse.quote(text, safe=safe)


def s3(endpoint, access, secret, bucket, items):
    url = urllib.parse.urlsplit(endpoint)
    conn = http.client.HTTPConnection(url.hostname, url.port)
    host = f"{url.hostname}:{url.port}"

    def send(method, path, body=b""):
        now = datetime.datetime.now(datetime.timezone.utc)
        amz, day = now.strftime("%Y%m%dT%H%M%SZ"), now.strftime("%Y%m%d")
        payload = hashlib.sha256(body).hexdigest()
        canonical_uri = "/".join(q(urllib.parse.unquote(s)) for s in path.split("/"))
        headers = {"host": host, "x-amz-content-sha256": payload, "x-amz-date": amz}
        signed = ";".join(sorted(headers))
        canonical = "\n".join([method, canonical_uri, "", "".join(f"{k}:{headers[k]}\n" for k in sorted(headers)),
                               signed, payload])
        scope = f"{day}/us-east-1/s3/aws4_request"
        to_sign = "\n".join(["AWS4-HMAC-SHA256", amz, scope, hashlib.sha256(canonical.encode()).hexdigest()])
        key = ("AWS4" + secret).encode()
        for part in (day, "us-east-1", "s3", "aws4_request"):
            key = hmac.new(key, part.encode(), hashlib.sha256).digest()
        sig = hmac.new(key, to_sign.encode(), hashlib.sha256).hexdigest()
        headers["Authorization"] = (f"AWS4-HMAC-SHA256 Credential={access}/{scope}, SignedHeaders={signed}, "
                                    f"Signature={sig}")
        conn.request(method, path, body=body, headers=headers)
        r = conn.getresponse()
        data = r.read()
        if r.status >= 300 and not (method == "PUT" and path == "/" + bucket and r.status == 409):
            sys.exit(f"{method} {path}: {r.status} {data[:300]!r}")

    send("PUT", "/" + q(bucket))
    for key, body in items:
        send("PUT", "/" + q(bucket) + "/" + "/".join(q(s) for s in key.split("/")), body)


def azure(endpoint, account, key, cafile, container, items):
    url = urllib.parse.urlsplit(endpoint)
    conn = http.client.HTTPSConnection(url.hostname, url.port, context=ssl.create_default_context(cafile=cafile))
    secret = base64.b64decode(key)

    def send(method, path, query, body=b"", extra=()):
        headers = {"x-ms-date": datetime.datetime.now(datetime.timezone.utc).strftime("%a, %d %b %Y %H:%M:%S GMT"),
                   "x-ms-version": "2021-08-06"}
        headers.update(extra)
        length = str(len(body)) if body else ""
        canon_headers = "\n".join(f"{k}:{headers[k]}" for k in sorted(headers))
        resource = f"/{account}{path}" + "".join(f"\n{k}:{v}" for k, v in sorted(query.items()))
        to_sign = "\n".join([method, "", "", length, "", "", "", "", "", "", "", "", canon_headers, resource])
        sig = base64.b64encode(hmac.new(secret, to_sign.encode(), hashlib.sha256).digest()).decode()
        headers["Authorization"] = f"SharedKey {account}:{sig}"
        headers["Content-Length"] = str(len(body))
        target = path + ("?" + urllib.parse.urlencode(query) if query else "")
        conn.request(method, target, body=body, headers=headers)
        r = conn.getresponse()
        data = r.read()
        if r.status >= 300 and r.status != 409:
            sys.exit(f"{method} {target}: {r.status} {data[:300]!r}")

    base = f"/{account}/{q(container)}"
    send("PUT", base, {"restype": "container"})
    for blob, body in items:
        send("PUT", base + "/" + "/".join(q(s) for s in blob.split("/")), {}, body, {"x-ms-blob-type": "BlockBlob"})


def items_of(args):
    out = []
    for a in args:
        name, _, file = a.partition("=")
        out.append((name, open(file, "rb").read() if file else b""))
    return out


if sys.argv[1] == "s3":
    s3(sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5], items_of(sys.argv[6:]))
else:
    azure(sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5], sys.argv[6], items_of(sys.argv[7:]))
