// Custom script of this project.
//
// It runs in every page the browser parser loads, inside a function of two parameters:
//   app    - the program ($skapp)
//   parser - the page parser ($skparser)
//
// By default the parser reports every image and link of the page by itself. To take over,
// remove the "//" in front of the lines below and change them to suit the site.
//
// parser.parsePage = function () {
//     var page = document.location.href.split("#")[0];
//
//     // Every picture of the page.
//     var images = document.getElementsByTagName("img");
//     for (var i = 0; i < images.length; i++) {
//         if (images[i].src)
//             parser.download({url: images[i].src, ref: page, tag: "img"});
//     }
//
//     // Every link except those back to this page. A link around exactly one picture
//     // of the same site is reported as "a:img", so the picture behind it is fetched.
//     var links = document.getElementsByTagName("a");
//     for (var j = 0; j < links.length; j++) {
//         var link = links[j];
//         if (!link.href || link.href.split("#")[0] == page)
//             continue;
//         var inner = link.getElementsByTagName("img");
//         var tag = "a";
//         if (inner.length == 1 && parser.sameDomains(inner[0].src, link.href, true))
//             tag = "a:img";
//         parser.download({url: link.href, ref: page, tag: tag});
//     }
//
//     // Then let the default page parsing run as well.
//     parser.parsePageDef();
// };
